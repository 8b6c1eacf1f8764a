/*
 * Turns a channel's compressor into a member that can be read and written as a snapshot, and an
 * editor that gathers such members. A member takes its driver pointers from the channel's
 * compressor backend once, then TakeSnapshot reads the live values and ApplySnapshot carries a
 * change from an old to a new snapshot onto its own drivers. The editor adds little logic: it
 * checks the channel, builds a key and a factory, and passes both to its template base. Opening
 * puts the member in place before a popup is shown, and closing runs the base's Close before the
 * popups are hidden.
 */
#include "CompMultiControl.h"

#include "DynamicsBackends.h"
#include "GridSelectionBackend.h"
#include "InputChannelBackend.h"
#include "ParamHubBoolDriver.h"
#include "ParamHubCCDriver.h"
#include "ParamHubUBYTEDriver.h"
#include "QtMeterDrivers.h"
#include "Strovel.h"
#include "ZoneChannelBackend.h"

// --- Member

template <class Channel>
void cCompMultiControlMember::TakeDrivers(Channel* channel) {
  // Only compressorBackend() is needed from the channel, so one template serves inputs and zones.
  // The pointers are borrowed and must stay valid as long as this member uses them.
  cCompressorBackend* c = channel->compressorBackend();
  mRatioDriver = c->ratioDriver();
  mThresholdDriver = c->thresholdDriver();
  mGainDriver = c->gainDriver();
  mAttackDriver = c->attackDriver();
  mReleaseDriver = c->releaseDriver();
  mSoftKneeDriver = c->softKneeDriver();
  mBypassDriver = c->bypassDriver();
  mTypeDriver = c->typeDriver();
  mSCMeterDriver = c->meterSCDriver();
  mGRMeterDriver = c->meterGRDriver();
  // The baseline has to be taken after the drivers above are set, because TakeSnapshot
  // dereferences eight of them.
  mLastSnapshot = TakeSnapshot();
}

cCompMultiControlMember::cCompMultiControlMember(cInputChannelBackend* channel)
    : cQObjectCppOwned(nullptr),
      cMultiControlMember(MULTI_CONTROL_INPUT, channel->channelNumber(), -1, MultiControlUnitId(channel),
                          channel->numberedName()) {
  TakeDrivers(channel);
}

cCompMultiControlMember::cCompMultiControlMember(cZoneChannelBackend* channel)
    : cQObjectCppOwned(nullptr),
      cMultiControlMember(MULTI_CONTROL_ZONE, channel->channelNumber(), -1, MultiControlUnitId(channel),
                          channel->numberedName()) {
  TakeDrivers(channel);
}

// A QObject cannot be copied, so the copy starts as a new object without a parent and without the
// other's connections. It shares the same drivers, so writing through either member changes the
// same channel. A driver field added to the class must be listed here too, or it stays null in
// copies.
cCompMultiControlMember::cCompMultiControlMember(const cCompMultiControlMember& other)
    : cQObjectCppOwned(nullptr),
      cMultiControlMember(other),
      mRatioDriver(other.mRatioDriver),
      mThresholdDriver(other.mThresholdDriver),
      mGainDriver(other.mGainDriver),
      mAttackDriver(other.mAttackDriver),
      mReleaseDriver(other.mReleaseDriver),
      mSoftKneeDriver(other.mSoftKneeDriver),
      mBypassDriver(other.mBypassDriver),
      mTypeDriver(other.mTypeDriver),
      mSCMeterDriver(other.mSCMeterDriver),
      mGRMeterDriver(other.mGRMeterDriver) {}

sCompMultiControlSnapshot cCompMultiControlMember::TakeSnapshot() const {
  sCompMultiControlSnapshot s;
  s.mRatio = mRatioDriver->value();
  s.mThreshold = mThresholdDriver->value();
  s.mGain = mGainDriver->value();
  s.mAttack = mAttackDriver->value();
  s.mRelease = mReleaseDriver->value();
  // Switches are stored as exactly 1 or 0, so that ApplySnapshot can compare the bytes of two
  // snapshots directly.
  s.mSoftKnee = mSoftKneeDriver->value() ? 1 : 0;
  s.mBypass = mBypassDriver->value() ? 1 : 0;
  s.mType = mTypeDriver->value();
  return s;
}

// Old and New describe the change to follow, not this member's own state; that is read from its
// drivers where needed. The five continuous values are handled first, then the two switches and
// the type.
void cCompMultiControlMember::ApplySnapshot(const sCompMultiControlSnapshot& New, const sCompMultiControlSnapshot& Old,
                                            eMultiControlMode Mode) {
  struct sContinuous {
    cParamHubCCDriver* mDriver;
    float mNew, mOld;
  };
  const sContinuous continuous[] = {{mRatioDriver, New.mRatio, Old.mRatio},
                                    {mThresholdDriver, New.mThreshold, Old.mThreshold},
                                    {mGainDriver, New.mGain, Old.mGain},
                                    {mAttackDriver, New.mAttack, Old.mAttack},
                                    {mReleaseDriver, New.mRelease, Old.mRelease}};
  switch (Mode) {
    case cPEQMultiControl::MultiControlAbsolute:
      // Written as a negated equality so that a NaN counts as changed. Parameters that did not
      // change keep this member's own value.
      for (const sContinuous& c : continuous)
        if (!(c.mNew == c.mOld)) c.mDriver->setValue(c.mNew);
      break;
    case cPEQMultiControl::MultiControlRelative:
      // Moves the member by the same distance and keeps its offset: with Old 0.40, New 0.50 and a
      // member at 0.20, the driver is set to 0.30. With no difference, or a NaN on either side,
      // the current value is written back.
      for (const sContinuous& c : continuous) {
        const float current = c.mDriver->value();
        if (c.mNew > c.mOld)
          c.mDriver->setValue(current + (c.mNew - c.mOld));
        else if (c.mNew < c.mOld)
          c.mDriver->setValue(current - (c.mOld - c.mNew));
        else
          c.mDriver->setValue(current);
      }
      break;
    case cPEQMultiControl::MultiControlMirror:
      // Mirror ignores Old and writes all eight values, so the member matches New even where
      // nothing changed. It returns early because the change-only switch handling below does not
      // apply.
      for (const sContinuous& c : continuous) c.mDriver->setValue(c.mNew);
      mSoftKneeDriver->setValue(New.mSoftKnee != 0);
      mBypassDriver->setValue(New.mBypass != 0);
      mTypeDriver->setValue(New.mType);
      return;
    default:
      return;
  }
  // Switches and the type follow only a change, in absolute and relative mode alike.
  if (New.mSoftKnee != Old.mSoftKnee) mSoftKneeDriver->setValue(New.mSoftKnee != 0);
  if (New.mBypass != Old.mBypass) mBypassDriver->setValue(New.mBypass != 0);
  if (New.mType != Old.mType) mTypeDriver->setValue(New.mType);
}

// The signal goes out even if the value is the same as before.
void cCompMultiControlMember::SetIsPrimary(bool isPrimary) {
  mIsPrimary = isPrimary;
  emit isPrimaryChanged();
}

void cCompMultiControlMember::SetIsExcluded(bool isExcluded) {
  mIsExcluded = isExcluded;
  emit isExcludedChanged();
}

// Must list the same drivers TakeSnapshot reads; a parameter added to the snapshot needs an entry
// here as well.
QList<cParamHandle*> cCompMultiControlMember::SnapshotDrivers() const {
  return {mRatioDriver, mThresholdDriver, mGainDriver,   mAttackDriver,
          mReleaseDriver, mSoftKneeDriver, mBypassDriver, mTypeDriver};
}

void cCompMultiControlMember::setRatio(float DeltaY, float DeltaX) {
  // The raw value of the ratio driver is an index into COMPRESSOR_RATIOS, hence setValueUWORD
  // instead of the float setValue used for snapshots.
  mRatioDriver->setValueUWORD(cCompressorBackend::RatioIndexForSlope(DeltaY, DeltaX));
}

// --- Editor

cCompMultiControl::cCompMultiControl(cStrovel* owner)
    : cQObjectCppOwned(owner),
      cMultiControl(owner, {this, [this] { emit primaryChanged(); }, [this] { emit membersChanged(); },
                            [this] { emit modeChanged(); }, [this] { emit historyPointChanged(); }}) {}

void cCompMultiControl::ShowAfterOpen(bool IsBirdseye, bool IsPrimaryWindow, bool zone) {
  // The window choice is published before a popup becomes visible, so a handler of the visibility
  // signal already reads the right value. One popup flag is raised per call and the other two are
  // left as they were.
  mPrimaryWindow = IsPrimaryWindow;
  emit primaryWindowChanged();
  if (!IsBirdseye) {
    mPopupVisible = true;
    emit popupVisibleChanged();
  } else if (zone) {
    mZoneBirdseyePopupVisible = true;
    emit zoneBirdseyePopupVisibleChanged();
  } else {
    mInputBirdseyePopupVisible = true;
    emit inputBirdseyePopupVisibleChanged();
  }
}

void cCompMultiControl::requestOpenForInput(cInputChannelBackend* Channel, bool IsBirdseye, bool IsPrimaryWindow) {
  if (!Channel) return;
  // The member is opened before the popup appears, so the view does not show up ahead of its
  // content.
  Open(new cCompMultiControlMember(Channel));
  ShowAfterOpen(IsBirdseye, IsPrimaryWindow, false);
}

void cCompMultiControl::requestOpenForZone(cZoneChannelBackend* Channel, bool IsBirdseye, bool IsPrimaryWindow) {
  if (!Channel) return;
  Open(new cCompMultiControlMember(Channel));
  ShowAfterOpen(IsBirdseye, IsPrimaryWindow, true);
}

void cCompMultiControl::requestClose() {
  // Only the flags that were set are cleared and signalled, so a second call emits no visibility
  // signal from here. The window choice is kept.
  Close();
  if (mInputBirdseyePopupVisible) {
    mInputBirdseyePopupVisible = false;
    emit inputBirdseyePopupVisibleChanged();
  }
  if (mZoneBirdseyePopupVisible) {
    mZoneBirdseyePopupVisible = false;
    emit zoneBirdseyePopupVisibleChanged();
  }
  if (mPopupVisible) {
    mPopupVisible = false;
    emit popupVisibleChanged();
  }
}

namespace {
// Uses the same kind, number, -1 and unit id as the member's constructor; the two must stay in
// step for a lookup to find the member. The kind keeps input 3 and zone 3 apart.
sMultiControlKey CompMemberKey(cInputChannelBackend* c) {
  return {MULTI_CONTROL_INPUT, c->channelNumber(), -1, MultiControlUnitId(c)};
}
sMultiControlKey CompMemberKey(cZoneChannelBackend* c) {
  return {MULTI_CONTROL_ZONE, c->channelNumber(), -1, MultiControlUnitId(c)};
}
}  // namespace

bool cCompMultiControl::isInputMember(cInputChannelBackend* Channel) const {
  return Channel && FindMember(CompMemberKey(Channel)) != nullptr;
}

bool cCompMultiControl::isZoneMember(cZoneChannelBackend* Channel) const {
  return Channel && FindMember(CompMemberKey(Channel)) != nullptr;
}

bool cCompMultiControl::makeOnlyMemberAsInput(cInputChannelBackend* Channel) {
  if (!Channel) return false;
  // The base gets a factory instead of a finished member, so nothing is allocated unless it calls
  // the factory. The channel is captured as a plain pointer.
  return MakeOnlyMember(CompMemberKey(Channel), [Channel] { return new cCompMultiControlMember(Channel); });
}

bool cCompMultiControl::makeOnlyMemberAsZone(cZoneChannelBackend* Channel) {
  if (!Channel) return false;
  return MakeOnlyMember(CompMemberKey(Channel), [Channel] { return new cCompMultiControlMember(Channel); });
}

bool cCompMultiControl::addOrRemoveInput(cInputChannelBackend* Channel) {
  if (!Channel) return false;
  return AddOrRemove(CompMemberKey(Channel), [Channel] { return new cCompMultiControlMember(Channel); });
}

bool cCompMultiControl::addOrRemoveZone(cZoneChannelBackend* Channel) {
  if (!Channel) return false;
  return AddOrRemove(CompMemberKey(Channel), [Channel] { return new cCompMultiControlMember(Channel); });
}

void cCompMultiControl::multiGridItemsChosen(int MultiGridId, const QVariantList& Items) {
  (void)MultiGridId;
  // The grid's id plays no part; the chosen items alone go to the base.
  GridItemsChosen(Items);
}
