/*
 * Joins one input channel to the unit: name, colour, fader and mute come from the parameter hubs,
 * while trim, polarity, delay and meters use drivers built here. The constructor links polarity,
 * trim and meters at once; delay, gate and compressor wait for becameVisible, and the equaliser
 * for linkEqualiser. The compressor's initialLinksCompleted signal marks the channel as connected
 * and is passed on to the unit manager. Two channels may be partners, and whether they act as a
 * stereo pair is asked of the mixer configuration on each call, not stored.
 */
#include "InputChannelBackend.h"

#include "ChannelMapperManager.h"
#include "DynamicsBackends.h"
#include "ParamHub.h"
#include "Strovel.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "UnitManager.h"

namespace {

// A local name of the unit's objects with the 1-based channel filled in.
QByteArray ChannelName(const cUnitManager* unit, const char* format, int channel) {
  // The unique name is made from the raw format, and the number is filled in afterwards, so "%02d"
  // has to survive that first step. Channel 4 turns "SV Input Trim %02d" into a name with 05.
  const QByteArray unique = unit ? QByteArray(unit->UniqueObjectName(format)) : QByteArray(format);
  return QString::asprintf(unique.constData(), channel + 1).toLatin1();
}

QByteArray ChannelPath(const cUnitManager* unit, const char* format, int channel) {
  // Here the number goes in first and the unit's path is put around the finished object name, the
  // reverse of ChannelName.
  const QByteArray object = QString::asprintf(format, channel + 1).toLatin1();
  return unit ? unit->UnitObjectPath(object.constData()).toLatin1() : object;
}

// Shares its index with METER_POINTS, so both arrays must be reordered or extended together.
const char* const METER_NAMES[cInputChannelBackend::METERS] = {"PostPEQ", "PostDigAtt", "PostComp", "PostDelay",
                                                                "PostFader"};
// k of each meter's pick-off point.
const int METER_POINTS[cInputChannelBackend::METERS] = {1, 0, 2, 3, 9};
const GAIN METER_BOTTOM = -12288;
const GAIN METER_DECAY = -768;
// The attenuator and the delay use the same two numbers; the object path given to Link tells them
// apart.
const VX_NET_DATA_SCALE ATTENUATOR_GAIN = 4096;
const VX_NET_DATA_SCALE ATTENUATOR_POLARITY = 4097;
const VX_NET_DATA_SCALE DELAY_AMOUNT = 4096;
const VX_NET_DATA_SCALE DELAY_BYPASS = 4097;

}  // namespace

// Either hub may be null. The drivers taken from it are then null too, which is why later uses
// test them. The source starts as AUDIO_SOURCE_NONE, so sourceString gives "Unassigned" until a
// source is set.
cInputChannelBackend::cInputChannelBackend(cUnitManager* unitManager, int channel, cInputChannelBackend* partner,
                                           cParamHub* namesHub, cParamHub* mixerHub)
    : cQObjectCppOwned(unitManager),
      mUnitManager(unitManager),
      mChannel(channel),
      mPartner(partner),
      mName(namesHub ? namesHub->StringDriverForParam(NAME_BASE + channel) : nullptr),
      mColourIndex(namesHub ? namesHub->UBYTEDriverForParam(COLOUR_BASE + channel) : nullptr),
      mLevel(mixerHub ? mixerHub->CCDriverForParam(MIXER_FADER_BASE + channel, FADER_MIN, FADER_MAX, true) : nullptr),
      mMute(mixerHub ? mixerHub->BoolDriverForParam(MIXER_MUTE_BASE + channel) : nullptr),
      mPEQInterface(new cPEQBandDriverInterface(nullptr, unitManager, cPEQBandDriverInterface::KIND_INPUT, channel, -1)),
      mEqualiserLinked(false),
      mLinksRequested(false),
      mChannelConnectionCompleted(false),
      mSource(AudioSource(AUDIO_SOURCE_NONE, 0)) {
  if (mName) connect(mName, &cParamHubStringDriver::valueChanged, this, &cInputChannelBackend::nameChanged);
  if (mColourIndex)
    connect(mColourIndex, &cParamHubUBYTEDriver::valueChanged, this, &cInputChannelBackend::colourChanged);
  // The source text depends on the pair state ("Local Input 3" or "Local Input 3/4"), so a stereo
  // change has to refresh it as well.
  connect(this, &cInputChannelBackend::stereoChanged, this, &cInputChannelBackend::sourceStringChanged);
  if (mPartner && mPartner->mName)
    connect(mPartner->mName, &cParamHubStringDriver::valueChanged, this, &cInputChannelBackend::nameChanged);
  connect(this, &cInputChannelBackend::stereoChanged, this, &cInputChannelBackend::isStereoLHSChanged);
  // The two halves of a pair point at each other for life.
  if (mPartner && !mPartner->mPartner) {
    // The half built first had no partner to be given, so the second half fills in the link here.
    // Until then the first half's rhsMeterDriver returns null.
    mPartner->mPartner = this;
    emit mPartner->isStereoLHSChanged();
  }

  mSRCBypass.reset(new cQtSignalSlotSwitchDriver(ChannelName(unitManager, "SV Input SRCBypass %02d", channel).constData(), 50, true));
  mPolarity.reset(new cQtSignalSlotSwitchDriver(ChannelName(unitManager, "SV Input Polarity %02d", channel).constData(), 50, true));
  mTrim.reset(new cQtSignalSlotContinuousControllerDriver(ChannelName(unitManager, "SV Input Trim %02d", channel).constData(),
                                                          UWORD(TRIM_MIN), UWORD(TRIM_MAX), false, 50));
  const QByteArray attenuator = ChannelPath(unitManager, "Digital Attenuator Input Channel %02d", channel);
  mPolarity->Link(attenuator.constData(), ATTENUATOR_POLARITY, false, true, true);
  mTrim->Link(attenuator.constData(), ATTENUATOR_GAIN, false, true);

  // The delay drivers are only created here; LinkDelay connects them to the unit later.
  mDelayBypass.reset(
      new cQtSignalSlotSwitchDriver(ChannelName(unitManager, "SV Input Delay Bypass %02d", channel).constData(), 50, true));
  mDelayValue.reset(new cQtSignalSlotContinuousControllerDriver(
      ChannelName(unitManager, "SV Input Delay Value %02d", channel).constData(), 0, 0xFFFF, false, 50));

  const QByteArray repeater =
      unitManager ? QByteArray(unitManager->UniqueObjectName(cUnitManager::METER_REPEATER_NAME)) : QByteArray();
  for (int m = 0; m < METERS; ++m) {
    const QByteArray format = QByteArray("SV Input Meter ") + METER_NAMES[m] + " %02d";
    mMeters[m] = new cQtSignalSlotMeterDriver(ChannelName(unitManager, format.constData(), channel).constData(), METER_BOTTOM, 0,
                                              0x7FFF, METER_DECAY, false, 1, this);
    // Each pick-off point has a block of 64 meter numbers with one per channel: PostFader of
    // channel 5 is INPUT_METER_BASE + 64 * 9 + 5, or base + 581. A channel number of 64 or more
    // would run into the next point's block.
    mMeters[m]->Link(repeater.constData(), UWORD(INPUT_METER_BASE + 64 * METER_POINTS[m] + channel), 0);
  }

  mGate = new cGateBackend(unitManager, this, nullptr);
  mCompressor = new cCompressorBackend(unitManager, this, nullptr);
  // Only the compressor's signal is connected, so it alone decides when the channel counts as
  // connected.
  connect(mCompressor.data(), &cCompressorBackend::initialLinksCompleted, this,
          &cInputChannelBackend::initialLinksCompletedSlot);
}

cInputChannelBackend::~cInputChannelBackend() { ReleaseNetObjects(); }

// Holds the registry lock throughout. The gate and compressor backends are deleted first, then the
// net objects of the channel's own meters and drivers.
void cInputChannelBackend::ReleaseNetObjects() {
  cSyscallLocker lock;
  delete mGate.data();
  delete mCompressor.data();
  for (cQtSignalSlotMeterDriver* meter : mMeters)
    if (meter) meter->DeleteNetObject();
  for (cQtSignalSlotSwitchDriver* driver : {mSRCBypass.get(), mPolarity.get(), mDelayBypass.get()})
    if (driver) driver->DeleteNetObject();
  for (cQtSignalSlotContinuousControllerDriver* driver : {mTrim.get(), mDelayValue.get()})
    if (driver) driver->DeleteNetObject();
}

// The right half's post-fader meter, for a left channel that shows both sides. A mono channel, a
// right half or a channel without a partner gets null.
cQtSignalSlotMeterDriver* cInputChannelBackend::rhsMeterDriver() const {
  return isStereoLHS() && mPartner ? mPartner->meterPostFaderDriver() : nullptr;
}

// LinkInputObjects calls this with the registry lock held.
void cInputChannelBackend::LinkDelay() {
  const QByteArray delay = ChannelPath(mUnitManager, "Delay, Input Channel %02d - Intermediate", mChannel);
  mDelayBypass->Link(delay.constData(), DELAY_BYPASS, false, true, true);
  mDelayValue->Link(delay.constData(), DELAY_AMOUNT, false, true);
}

cGateBackend* cInputChannelBackend::gateBackend() const { return mGate; }
cCompressorBackend* cInputChannelBackend::compressorBackend() const { return mCompressor; }
QObject* cInputChannelBackend::unitManager() const { return mUnitManager; }
QObject* cInputChannelBackend::name() const { return mName; }
QObject* cInputChannelBackend::colourIndex() const { return mColourIndex; }
QObject* cInputChannelBackend::level() const { return mLevel; }
QObject* cInputChannelBackend::mute() const { return mMute; }

// Without a unit manager or a mixer configuration both this and isStereoRHS give false, so the
// channel is treated as mono.
bool cInputChannelBackend::isStereoLHS() const {
  const cStrovelMixerConfigurationDiscovery* mirror = mUnitManager ? mUnitManager->MixerConfiguration() : nullptr;
  return mirror && mirror->InputIsStereoLeft(mChannel);
}

bool cInputChannelBackend::isStereoRHS() const {
  const cStrovelMixerConfigurationDiscovery* mirror = mUnitManager ? mUnitManager->MixerConfiguration() : nullptr;
  return mirror && mirror->InputIsStereoRight(mChannel);
}

QColor cInputChannelBackend::colour() const {
  // Without a colour driver the channel takes the colour of index 0.
  return cStrovel::colourForIndex(mColourIndex ? mColourIndex->value() : 0);
}

QString cInputChannelBackend::numberedName() const {
  const QString own = mName ? mName->value() : QString();
  // The left half carries both numbers: channel 4 named Piano reads "5/6: Piano", or "5: Piano"
  // when mono. The name is filled in last so that a percent sign with a digit in it is not taken
  // for a placeholder.
  if (isStereoLHS()) return QStringLiteral("%1/%2: %3").arg(mChannel + 1).arg(mChannel + 2).arg(own);
  return QStringLiteral("%1: %2").arg(mChannel + 1).arg(own);
}

void cInputChannelBackend::linkEqualiser() {
  // Links at most once. A right half returns before the flag is set, so a later call can still
  // link it once it has stopped being a right half.
  if (mEqualiserLinked || isStereoRHS()) return;
  mEqualiserLinked = true;
  mPEQInterface->LinkToChannel();
}

void cInputChannelBackend::becameVisible(bool visible) {
  if (visible || mLinksRequested) return;
  // Set before the linking starts, so a repeated call cannot request the links twice.
  mLinksRequested = true;
  if (isStereoRHS()) {
    // Its left half's intermediates drive it: nothing to wait for.
    mChannelConnectionCompleted = true;
    if (mUnitManager) mUnitManager->NotifyInputChannelLinkCompleted(*this);
    return;
  }
  LinkInputObjects();
  if (mChannelConnectionCompleted && mUnitManager) mUnitManager->NotifyInputChannelLinkCompleted(*this);
}

// The lock covers only the delay links; its block ends before the gate and compressor link their
// hubs.
void cInputChannelBackend::LinkInputObjects() {
  {
    cSyscallLocker lock;
    LinkDelay();
  }
  if (mGate) mGate->LinkHubs();
  if (mCompressor) mCompressor->LinkHubs();  // last: its first answer completes the channel
}

void cInputChannelBackend::initialLinksCompletedSlot() {
  // Set ahead of the signal and the notification, so that whoever reacts to them already finds the
  // channel completed.
  mChannelConnectionCompleted = true;
  emit channelConnectionCompletedChanged();
  if (mUnitManager) mUnitManager->NotifyInputChannelLinkCompleted(*this);
}

// Builds the label from a 1-based number: source 2 of the local inputs gives "Local Input 3", or
// "Local Input 3/4" in stereo. A type without a case gives an empty text, while AUDIO_SOURCE_NONE
// gives "Unassigned".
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
      // One text serves both cases, since the generator's label has a single number.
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
  // The second number is filled in only where the pair text differs from the mono one; the signal
  // generator's text has no place for it.
  return stereo && pair != mono ? text.arg(number + 2) : text;
}

QString cInputChannelBackend::DisabledSourceLabel(const sAudioSource& source, bool stereo) {
  int n = 0;
  QString name;
  if (source.mSourceType == AUDIO_SOURCE_EXPANDER_AEC) {
    // Four consecutive sources share one number: sources 4 to 7 give n = 1, shown as "AEC 2
    // (Disabled)".
    n = source.mSourceNumber / 4;
    name = QStringLiteral("AEC");
  } else if (source.mSourceType == AUDIO_SOURCE_EXPANDER_FBA) {
    // Two consecutive sources share one number, and those above 23 are first moved down by 16.
    // Source 23 gives 11, shown as "FBS 12"; source 24 becomes 8 and gives 4, shown as "FBS 5".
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
    stereo = mirror && mirror->ZoneIsStereoLeft(mSource.mSourceNumber);
  }
  return AudioSourceLabel(mSource, stereo);
}

void cInputChannelBackend::SetSource(int sourceType, int sourceNumber) {
  SetSourceShared(AudioSource(eAudioSourceType(sourceType), UWORD(sourceNumber)));
}

void cInputChannelBackend::SetSourceFromChannelMapper() {
  const cChannelMapperManager* mapper = mUnitManager ? mUnitManager->ChannelMapperManager() : nullptr;
  // Without a mapper the source set earlier stays in place.
  if (mapper == nullptr) return;
  SetSourceShared(mapper->GetSourceForPatch(cChannelMapperDiscovery::PATCH_INPUT_CHANNEL, UWORD(mChannel)));
}

// SetSource and SetSourceFromChannelMapper both end here. The source is stored before the signals
// go out, so listeners read the new one, and the signals are sent even when it is unchanged.
void cInputChannelBackend::SetSourceShared(const sAudioSource& source) {
  // The mic pre and digital input links of the source come with the input types.
  mSource = source;
  emit sourceStringChanged();
  emit micPreActiveChanged();
  emit isAESChanged();
}

void cInputChannelBackend::NotifyInsertsChanged() {
  emit insertsChanged();
  // A right half also signals for its partner, so the left half's listeners hear of the change
  // too.
  if (isStereoRHS() && mPartner) emit mPartner->insertsChanged();
}
