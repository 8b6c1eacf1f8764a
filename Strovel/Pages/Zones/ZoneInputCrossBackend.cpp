/*
 * Joins an input channel and a zone channel into one crosspoint for QML. Name, colour and meters
 * are passed through from the two channel backends, whose change signals are forwarded as this
 * object's own. The send's drivers come from the unit mirror: assign in the constructor, then
 * fader, mute and total gain through CreateAdditionalDrivers, reached from the assign slot once
 * EnableAdditionalDrivers has cleared the pending flag, or directly through
 * CreateAdditionalDriversIfAssigned. When the zone or the input stops being the right side of a
 * stereo pair, Relink asks the hub for the crosspoint's parameters again.
 */
#include "ZoneInputCrossBackend.h"

#include "InputChannelBackend.h"
#include "MixerRows.h"
#include "ParamHub.h"
#include "ParamHubStringDriver.h"
#include "ParamHubUBYTEDriver.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "TextChecks.h"
#include "UnitHubRows.h"
#include "UnitMirror.h"
#include "ZoneChannelBackend.h"

cZoneInputCrossBackend::cZoneInputCrossBackend(cUnitMirror* unitManager, int zone, int input,
                                               cInputChannelBackend* inputBackend, cZoneChannelBackend* zoneBackend)
    : cQObjectCppOwned(unitManager),
      mUnitManager(unitManager),
      mZone(zone),
      mInput(input),
      mInputBackend(inputBackend),
      mZoneBackend(zoneBackend) {
  // Without a configuration all four flags keep their false defaults.
  if (const cStrovelMixerConfigurationDiscovery* mirror = unitManager ? unitManager->MixerConfiguration() : nullptr) {
    mIsZoneStereoLHS = mirror->ZoneIsStereoLeft(zone);
    mIsZoneStereoRHS = mirror->ZoneIsStereoRight(zone);
    mIsInputStereoLHS = mirror->InputIsStereoLeft(input);
    mIsInputStereoRHS = mirror->InputIsStereoRight(input);
  }
  // The keys run input first, then zone, the reverse of the constructor's arguments. Input 4 into
  // zone 1 is keyed (4, 1), and the other drivers and Relink must use the same order.
  if (unitManager) mAssign = unitManager->KeyedDriver<cParamHubBoolDriver>(nUnitHubRows::MIXER, "sendOn", input, zone);
  // Both channel backends are optional, but they are held as plain pointers that are not cleared
  // here, so one that is given has to outlive this crosspoint.
  if (mInputBackend) {
    connect(mInputBackend, &cInputChannelBackend::colourChanged, this, &cZoneInputCrossBackend::colourChanged);
    connect(mInputBackend, &cInputChannelBackend::nameChanged, this, &cZoneInputCrossBackend::nameChanged);
  }
  if (mZoneBackend) {
    connect(mZoneBackend, &cZoneChannelBackend::nameChanged, this, &cZoneInputCrossBackend::zoneNameChanged);
    connect(mZoneBackend, &cZoneChannelBackend::colourChanged, this, &cZoneInputCrossBackend::zoneColourChanged);
  }
  if (mAssign)
    connect(mAssign, &cParamHubBoolDriver::valueChanged, this, &cZoneInputCrossBackend::assignStatusChangedSlot);
}

QColor cZoneInputCrossBackend::colour() const {
  return mInputBackend ? mInputBackend->colour() : cTextChecks::colourForIndex(0);
}

int cZoneInputCrossBackend::colourIndex() const {
  // The input backend gives its colour index as a driver, not a number, so it is cast first; a
  // missing backend or a driver of another type reads as index 0.
  auto* index = mInputBackend ? qobject_cast<cParamHubUBYTEDriver*>(mInputBackend->colourIndex()) : nullptr;
  return index ? index->value() : 0;
}

QString cZoneInputCrossBackend::name() const {
  // The input's name is a driver as well, and yields an empty string when it is missing or not a
  // string driver.
  auto* name = mInputBackend ? qobject_cast<cParamHubStringDriver*>(mInputBackend->name()) : nullptr;
  return name ? name->value() : QString();
}

QColor cZoneInputCrossBackend::zoneColour() const { return cTextChecks::colourForIndex(UBYTE(zoneColourIndex())); }

// Unlike the input, the zone backend hands over plain values, so no cast is needed.
int cZoneInputCrossBackend::zoneColourIndex() const { return mZoneBackend ? mZoneBackend->colourIndex() : 0; }

QString cZoneInputCrossBackend::zoneName() const { return mZoneBackend ? mZoneBackend->name() : QString(); }

cQtSignalSlotMeterDriver* cZoneInputCrossBackend::meterDriver() const {
  return mInputBackend ? mInputBackend->meterPostFaderDriver() : nullptr;
}

cMeterHandle* cZoneInputCrossBackend::rhsMeterDriver() const {
  return mInputBackend ? mInputBackend->rhsMeterDriver() : nullptr;
}

cParamHubBoolDriver* cZoneInputCrossBackend::muteSwitchHandle() const {
  if (mMute) return mMute;
  if (!mNoMute) mNoMute = InertDriver<cParamHubBoolDriver>(const_cast<cZoneInputCrossBackend*>(this), false);
  return mNoMute;
}

cParamHubCCDriver* cZoneInputCrossBackend::faderHandle() const {
  if (mFader) return mFader;
  if (!mNoFader)
    mNoFader = InertDriver<cParamHubCCDriver>(const_cast<cZoneInputCrossBackend*>(this), UWORD(nMixer::FADER_MINIMUM),
                                              UWORD(nMixer::FADER_MAXIMUM), true, false);
  return mNoFader;
}

cParamHubBoolDriver* cZoneInputCrossBackend::assignSwitchHandle() const {
  if (mAssign) return mAssign;
  if (!mNoAssign) mNoAssign = InertDriver<cParamHubBoolDriver>(const_cast<cZoneInputCrossBackend*>(this), false);
  return mNoAssign;
}

cParamHubCCDriver* cZoneInputCrossBackend::totalGainHandle() const {
  if (mTotalGain) return mTotalGain;
  if (!mNoTotalGain)
    mNoTotalGain = InertDriver<cParamHubCCDriver>(const_cast<cZoneInputCrossBackend*>(this), UWORD(0), UWORD(0xFFFF), false, false);
  return mNoTotalGain;
}

bool cZoneInputCrossBackend::Assigned() const { return mAssign && mAssign->value(); }

void cZoneInputCrossBackend::CreateAdditionalDrivers() {
  if (mUnitManager == nullptr) return;
  const sObjectContract& mixer = nUnitHubRows::MIXER;
  mFader = mUnitManager->KeyedDriver<cParamHubCCDriver>(mixer, "sendLevel", mInput, mZone);
  mMute = mUnitManager->KeyedDriver<cParamHubBoolDriver>(mixer, "sendMute", mInput, mZone);
  mTotalGain = mUnitManager->KeyedDriver<cParamHubCCDriver>(mixer, "totalSendGain", mInput, mZone);
  // QML rereads the mute, fader and total gain handles on this one signal, so it follows all three
  // assignments. With no fader nothing is announced, and the next assignment tries again.
  if (mFader) emit additionalDriversCreated();
}

void cZoneInputCrossBackend::assignStatusChangedSlot() {
  // While pending, an assignment is only announced; EnableAdditionalDrivers later finds it by
  // reading the switch's current value.
  if (!mPending && mFader == nullptr && Assigned()) CreateAdditionalDrivers();
  emit assignStatusChanged();
}

void cZoneInputCrossBackend::CreateAdditionalDriversIfAssigned() {
  if (mFader == nullptr && Assigned()) CreateAdditionalDrivers();
}

void cZoneInputCrossBackend::EnableAdditionalDrivers() {
  mPending = false;
  CreateAdditionalDriversIfAssigned();
}

// Level, mute, assign and the crosspoint's group list: only those with a driver relink.
void cZoneInputCrossBackend::Relink() {
  // Runs when a right-hand flag clears; without a hub it does nothing.
  cParamHub* hub = mUnitManager ? mUnitManager->Hub(cUnitMirror::MIXER_HUB) : nullptr;
  if (hub == nullptr) return;
  const sObjectContract& mixer = nUnitHubRows::MIXER;
  for (const char* row : {"sendLevel", "sendMute", "sendOn"})
    hub->LinkParam(int(mixer.Row(row)->mRow.Method(mInput, mZone)));
  // The group list is addressed through the row table directly, with the same input and zone order
  // as the three rows above.
  hub->LinkParam(int(sMixerRows::Send(sMixerRows::XPOINT_GROUPS, mInput, mZone)));
}

void cZoneInputCrossBackend::SetZoneStereoLHS(bool value) {
  if (value == mIsZoneStereoLHS) return;
  mIsZoneStereoLHS = value;
  emit isStereoLHSChanged();
}

void cZoneInputCrossBackend::SetInputStereoLHS(bool value) {
  if (value == mIsInputStereoLHS) return;
  // Zone and input share one left-hand signal, so a listener has to read both flags to learn which
  // one changed.
  mIsInputStereoLHS = value;
  emit isStereoLHSChanged();
}

void cZoneInputCrossBackend::SetZoneStereoRHS(bool value) {
  if (value == mIsZoneStereoRHS) return;
  mIsZoneStereoRHS = value;
  if (!value) Relink();
  emit isStereoRHSChanged();
}

void cZoneInputCrossBackend::SetInputStereoRHS(bool value) {
  if (value == mIsInputStereoRHS) return;
  mIsInputStereoRHS = value;
  // Either right-hand flag clearing is enough to link again, even while the other is still set.
  // The request goes out before listeners hear of the change.
  if (!value) Relink();
  emit isStereoRHSChanged();
}
