/*
 * Presents the send from one zone into another to QML, taking name, colour and meters from the
 * source zone's backend. The assign driver is made in the constructor; fader and mute follow from
 * CreateAdditionalDrivers when the send is assigned and EnableAdditionalDrivers has run, or when
 * CreateAdditionalDriversIfAssigned is called. Stereo flags are held for both ends, and a
 * right-hand flag that clears makes Relink ask the hub for the send's parameters again.
 */
#include "ZoneZoneCrossBackend.h"

#include "MixerRows.h"
#include "ParamHub.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "TextChecks.h"
#include "UnitHubRows.h"
#include "UnitMirror.h"
#include "ZoneChannelBackend.h"
#include "ZonesPage.h"

// The destination comes first in the arguments, but the mixer rows are keyed source first: zoneTo
// 3 with zoneFrom 1 is keyed (1, 3). Swapping them would address the send in the opposite
// direction.
cZoneZoneCrossBackend::cZoneZoneCrossBackend(cUnitMirror* unitManager, int zoneTo, int zoneFrom)
    : cQObjectCppOwned(unitManager), mUnitManager(unitManager), mTo(zoneTo), mFrom(zoneFrom) {
  if (const cStrovelMixerConfigurationDiscovery* mirror = unitManager ? unitManager->MixerConfiguration() : nullptr) {
    mIsToStereoLHS = mirror->ZoneIsStereoLeft(zoneTo);
    mIsToStereoRHS = mirror->ZoneIsStereoRight(zoneTo);
    mIsFromStereoLHS = mirror->ZoneIsStereoLeft(zoneFrom);
    mIsFromStereoRHS = mirror->ZoneIsStereoRight(zoneFrom);
  }
  if (unitManager) {
    // The zone list must exist before a crosspoint is built, since the source backend is looked up
    // once, here. A null result is allowed, and name, colour and meters then fall back to empty
    // values.
    mSource = unitManager->zones()->At(zoneFrom);
    mAssign = unitManager->KeyedDriver<cParamHubBoolDriver>(nUnitHubRows::MIX_MIXER, "sendOn", zoneFrom, zoneTo);
  }
  // Only the source zone's name and colour are shown.
  if (mSource) {
    connect(mSource, &cZoneChannelBackend::colourChanged, this, &cZoneZoneCrossBackend::colourChanged);
    connect(mSource, &cZoneChannelBackend::nameChanged, this, &cZoneZoneCrossBackend::nameChanged);
  }
  if (mAssign)
    connect(mAssign, &cParamHubBoolDriver::valueChanged, this, &cZoneZoneCrossBackend::assignStatusChangedSlot);
}

// Built from colourIndex, so colour and index cannot disagree, and a missing source gives the
// colour of index 0.
QColor cZoneZoneCrossBackend::colour() const { return cTextChecks::colourForIndex(UBYTE(colourIndex())); }

int cZoneZoneCrossBackend::colourIndex() const { return mSource ? mSource->colourIndex() : 0; }

QString cZoneZoneCrossBackend::name() const { return mSource ? mSource->name() : QString(); }

cQtSignalSlotMeterDriver* cZoneZoneCrossBackend::meterDriver() const {
  return mSource ? mSource->meterPostFaderDriver() : nullptr;
}

cMeterHandle* cZoneZoneCrossBackend::rhsMeterDriver() const { return mSource ? mSource->rhsMeterDriver() : nullptr; }

cParamHubBoolDriver* cZoneZoneCrossBackend::muteSwitchHandle() const {
  if (mMute) return mMute;
  if (!mNoMute) mNoMute = InertDriver<cParamHubBoolDriver>(const_cast<cZoneZoneCrossBackend*>(this), false);
  return mNoMute;
}

cParamHubCCDriver* cZoneZoneCrossBackend::faderHandle() const {
  if (mFader) return mFader;
  if (!mNoFader)
    mNoFader = InertDriver<cParamHubCCDriver>(const_cast<cZoneZoneCrossBackend*>(this), UWORD(nMixer::FADER_MINIMUM),
                                              UWORD(nMixer::FADER_MAXIMUM), true, false);
  return mNoFader;
}

cParamHubBoolDriver* cZoneZoneCrossBackend::assignSwitchHandle() const {
  if (mAssign) return mAssign;
  // mAssign is set only in the constructor, so this handle stays the same for the object's life,
  // as its CONSTANT property requires.
  if (!mNoAssign) mNoAssign = InertDriver<cParamHubBoolDriver>(const_cast<cZoneZoneCrossBackend*>(this), false);
  return mNoAssign;
}

bool cZoneZoneCrossBackend::Assigned() const { return mAssign && mAssign->value(); }

void cZoneZoneCrossBackend::CreateAdditionalDrivers() {
  if (mUnitManager == nullptr) return;
  const sObjectContract& mixer = nUnitHubRows::MIX_MIXER;
  mFader = mUnitManager->KeyedDriver<cParamHubCCDriver>(mixer, "sendLevel", mFrom, mTo);
  mMute = mUnitManager->KeyedDriver<cParamHubBoolDriver>(mixer, "sendMute", mFrom, mTo);
  // Sent after the mute is set too, because QML rereads both handles on this signal. If no fader
  // came back, mFader stays null and a later call tries again.
  if (mFader) emit additionalDriversCreated();
}

void cZoneZoneCrossBackend::assignStatusChangedSlot() {
  // The null test keeps repeated assignments from replacing drivers that QML already holds.
  if (!mPending && mFader == nullptr && Assigned()) CreateAdditionalDrivers();
  emit assignStatusChanged();
}

void cZoneZoneCrossBackend::CreateAdditionalDriversIfAssigned() {
  if (mFader == nullptr && Assigned()) CreateAdditionalDrivers();
}

void cZoneZoneCrossBackend::EnableAdditionalDrivers() {
  // Cleared even when the send is not assigned yet, which lets the slot make the drivers as soon
  // as it is.
  mPending = false;
  CreateAdditionalDriversIfAssigned();
}

void cZoneZoneCrossBackend::Relink() {
  cParamHub* hub = mUnitManager ? mUnitManager->Hub(cUnitMirror::MIX_MIXER_HUB) : nullptr;
  if (hub == nullptr) return;
  // Each row turns the source and destination pair into its own parameter number, so the order
  // must match the keys used for the drivers.
  for (const char* row : {"sendLevel", "sendMute", "sendOn"})
    hub->LinkParam(int(nUnitHubRows::MIX_MIXER.Row(row)->mRow.Method(mFrom, mTo)));
}

void cZoneZoneCrossBackend::SetDestZoneStereoLHS(bool value) {
  if (value == mIsToStereoLHS) return;
  mIsToStereoLHS = value;
  emit isStereoLHSChanged();
}

void cZoneZoneCrossBackend::SetDestZoneStereoRHS(bool value) {
  if (value == mIsToStereoRHS) return;
  mIsToStereoRHS = value;
  // Becoming a right-hand side needs no new values; only leaving the pair does.
  if (!value) Relink();
  emit isStereoRHSChanged();
}

void cZoneZoneCrossBackend::SetSourceZoneStereoLHS(bool value) {
  if (value == mIsFromStereoLHS) return;
  mIsFromStereoLHS = value;
  if (!value) Relink();
  emit isStereoLHSChanged();
}

void cZoneZoneCrossBackend::SetSourceZoneStereoRHS(bool value) {
  if (value == mIsFromStereoRHS) return;
  mIsFromStereoRHS = value;
  if (!value) Relink();
  emit isStereoRHSChanged();
}
