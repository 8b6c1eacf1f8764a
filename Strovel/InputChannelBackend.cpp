#include "InputChannelBackend.h"

#include "ParamHub.h"
#include "Strovel.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "UnitManager.h"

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
      mChannelConnectionCompleted(false) {
  if (mName) connect(mName, &cParamHubStringDriver::valueChanged, this, &cInputChannelBackend::nameChanged);
  if (mColourIndex)
    connect(mColourIndex, &cParamHubUBYTEDriver::valueChanged, this, &cInputChannelBackend::colourChanged);
  if (mPartner && mPartner->mName)
    connect(mPartner->mName, &cParamHubStringDriver::valueChanged, this, &cInputChannelBackend::nameChanged);
}

QObject* cInputChannelBackend::unitManager() const { return mUnitManager; }
QObject* cInputChannelBackend::name() const { return mName; }
QObject* cInputChannelBackend::colourIndex() const { return mColourIndex; }
QObject* cInputChannelBackend::level() const { return mLevel; }
QObject* cInputChannelBackend::mute() const { return mMute; }

bool cInputChannelBackend::isStereoLHS() const {
  const cStrovelMixerConfigurationDiscovery* mirror = mUnitManager ? mUnitManager->MixerConfiguration() : nullptr;
  return mirror && mirror->InputIsStereoLeft(mChannel);
}

bool cInputChannelBackend::isStereoRHS() const {
  const cStrovelMixerConfigurationDiscovery* mirror = mUnitManager ? mUnitManager->MixerConfiguration() : nullptr;
  return mirror && mirror->InputIsStereoRight(mChannel);
}

QColor cInputChannelBackend::colour() const {
  return cStrovel::colourForIndex(mColourIndex ? mColourIndex->value() : 0);
}

QString cInputChannelBackend::numberedName() const {
  const QString own = mName ? mName->value() : QString();
  if (isStereoLHS()) return QStringLiteral("%1/%2: %3").arg(mChannel + 1).arg(mChannel + 2).arg(own);
  return QStringLiteral("%1: %2").arg(mChannel + 1).arg(own);
}

void cInputChannelBackend::linkEqualiser() {
  if (mEqualiserLinked || isStereoRHS()) return;
  mEqualiserLinked = true;
  mPEQInterface->LinkToChannel();
}

void cInputChannelBackend::becameVisible(bool visible) {
  if (visible || mLinksRequested) return;
  mLinksRequested = true;
  // Every driver of this channel exists from construction, so its links went out with the
  // hubs'; the channel counts as connected once they are queued.
  if (!mChannelConnectionCompleted) {
    mChannelConnectionCompleted = true;
    if (mUnitManager) mUnitManager->NotifyInputChannelLinkCompleted(*this);
  }
}
