#include "ZoneExpanderCrossBackend.h"

#include "MixerRows.h"
#include "UnitHubRows.h"
#include "ParamHub.h"
#include "Strovel.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "TextChecks.h"
#include "UnitMirror.h"

namespace {

cParamHub* Hub(const cUnitMirror* unit) { return unit ? unit->Hub(cUnitMirror::EXPRET_MIXER_HUB) : nullptr; }

}  // namespace

cZoneExpanderCrossBackend::cZoneExpanderCrossBackend(cUnitMirror* unitManager, int zone, int expanderReturn)
    : cQObjectCppOwned(unitManager),
      mUnitManager(unitManager),
      mZone(zone),
      mReturn(expanderReturn),
      mIsZoneStereoLHS(false),
      mIsZoneStereoRHS(false),
      mMute(nullptr),
      mFader(nullptr),
      mAssign(nullptr),
      mPending(true) {
  // The pair flags start from the unit's configuration; later changes come through the two
  // setters, which signal only real changes.
  if (const cStrovelMixerConfigurationDiscovery* mirror = unitManager ? unitManager->MixerConfiguration() : nullptr) {
    mIsZoneStereoLHS = mirror->ZoneIsStereoLeft(zone);
    mIsZoneStereoRHS = mirror->ZoneIsStereoRight(zone);
  }
  if (unitManager)
    mAssign = unitManager->KeyedDriver<cParamHubBoolDriver>(nUnitHubRows::EXPANDER_RETURN_MIXER, "assigned", mReturn,
                                                             mZone);
  if (mAssign)
    connect(mAssign, &cParamHubBoolDriver::valueChanged, this, &cZoneExpanderCrossBackend::assignStatusChangedSlot);
}

QColor cZoneExpanderCrossBackend::colour() const { return cTextChecks::colourForIndex(0); }

// The return number counts from zero, so mReturn 0 shows as "AEC 1".
QString cZoneExpanderCrossBackend::name() const { return QStringLiteral("AEC %1").arg(mReturn + 1); }

cParamHubBoolDriver* cZoneExpanderCrossBackend::muteSwitchHandle() const {
  if (mMute) return mMute;
  // Kept in a mutable field, so repeated reads from QML get the same object rather than a new one
  // each time.
  if (!mNoMute) mNoMute = InertDriver<cParamHubBoolDriver>(const_cast<cZoneExpanderCrossBackend*>(this), false);
  return mNoMute;
}

cParamHubCCDriver* cZoneExpanderCrossBackend::faderHandle() const {
  if (mFader) return mFader;
  if (!mNoFader)
    mNoFader = InertDriver<cParamHubCCDriver>(const_cast<cZoneExpanderCrossBackend*>(this),
                                              UWORD(nMixer::FADER_MINIMUM), UWORD(nMixer::FADER_MAXIMUM), true, false);
  return mNoFader;
}

cParamHubBoolDriver* cZoneExpanderCrossBackend::assignSwitchHandle() const {
  if (mAssign) return mAssign;
  if (!mNoAssign) mNoAssign = InertDriver<cParamHubBoolDriver>(const_cast<cZoneExpanderCrossBackend*>(this), false);
  return mNoAssign;
}

bool cZoneExpanderCrossBackend::Assigned() const { return mAssign && mAssign->value(); }

void cZoneExpanderCrossBackend::CreateAdditionalDrivers() {
  if (mUnitManager == nullptr || Hub(mUnitManager) == nullptr) return;
  const sObjectContract& mixer = nUnitHubRows::EXPANDER_RETURN_MIXER;
  mFader = mUnitManager->KeyedDriver<cParamHubCCDriver>(mixer, "level", mReturn, mZone);
  mMute = mUnitManager->KeyedDriver<cParamHubBoolDriver>(mixer, "mute", mReturn, mZone);
  emit additionalDriversCreated();
}

void cZoneExpanderCrossBackend::assignStatusChangedSlot() {
  // Drivers are made before the signal goes out, so a listener that reads the fader on
  // assignStatusChanged already gets the real one.
  if (!mPending && mFader == nullptr && Assigned()) CreateAdditionalDrivers();
  emit assignStatusChanged();
}

void cZoneExpanderCrossBackend::CreateAdditionalDriversIfAssigned() {
  if (mFader == nullptr && Assigned()) CreateAdditionalDrivers();
}

void cZoneExpanderCrossBackend::ResetAndCreateAdditionalDrivers() {
  // The flag must fall before the check: an assignment that is on already is picked up here, and
  // later ones by the slot.
  mPending = false;
  CreateAdditionalDriversIfAssigned();
}

void cZoneExpanderCrossBackend::SetZoneStereoLHS(bool value) {
  if (value == mIsZoneStereoLHS) return;
  mIsZoneStereoLHS = value;
  emit isStereoLHSChanged();
}

void cZoneExpanderCrossBackend::SetZoneStereoRHS(bool value) {
  if (value == mIsZoneStereoRHS) return;
  mIsZoneStereoRHS = value;
  // Only leaving the right-hand side links again. Parameters are laid out by return, then zone:
  // return 1, zone 2 gives base + ROW + 2.
  if (!value)
    if (cParamHub* hub = Hub(mUnitManager))
      for (int base : {LEVEL_BASE, MUTE_BASE, ASSIGN_BASE}) hub->LinkParam(Parameter(base));
  emit isStereoRHSChanged();
}
