/*
 * Drives the ballistics of the local meter repeater and chooses the channel shown as an example.
 * The repeater is reached in two ways: a hub linked to it carries attack, decay and hold, while a
 * seek finds the address to which the two reset commands are sent. The example is an input or a
 * zone, at most one of them set; gridItemChosen replaces it, and numberOfZonesChanged falls back
 * to the first input when the chosen zone is gone.
 */
#include "MeteringBallisticsBackend.h"

#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "MeteringRepeaterBase.h"
#include "Syscall.h"
#include "Trace.h"
#include "UnitMirror.h"
#include "UnitNaming.h"
#include "UnitObjectMessages.h"
#include "ZoneChannelBackend.h"
#include "ZonesPage.h"

namespace {
typedef cMeteringRepeaterBase tRepeater;
// Meter rise and fall per 20 ms frame as gain codes: +0.67 dB to +40 dB, -4 dB to
// -0.098 dB; the hold in frames, its maximum sent as 0.
const UWORD BALLISTICS_ATTACK_MIN = 32939;
// The codes run 256 to the dB with 0 dB at 32768: 43008 - 32768 = 10240, and 10240 / 256 = 40 dB.
const UWORD BALLISTICS_ATTACK_MAX = 43008;
const UWORD BALLISTICS_DECAY_MIN = 31744;
// 25 codes below 32768, so -25 / 256 = -0.098 dB; the range ends short of 0 dB, where a meter
// would not fall at all.
const UWORD BALLISTICS_DECAY_MAX = 32743;
const UWORD BALLISTICS_HOLD_MIN = 1;
// 500 frames of 20 ms are 10 seconds.
const UWORD BALLISTICS_HOLD_MAX = 500;
}  // namespace

cMeteringBallisticsBackend::cMeteringBallisticsBackend(cUnitMirror* mirror, cInputsPage* inputs, cZonesPage* zones)
    : QObject(nullptr),
      cSeekObject(cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(SEEK_NAME)).constData(), 0, false, 0),
      mInputs(inputs),
      mZones(zones) {
  const QByteArray repeater = cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(cUnitMirror::METER_REPEATER_NAME));
  {
    cSyscallLocker lock;
    SeekObject(repeater.constData());
  }
  mHub.reset(new cParamHub(cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(HUB_NAME)).constData(), nullptr,
                           int(tRepeater::NUMBER_OF_PARAMETERS)));
  mAttack = mHub->CCDriverForParam(tRepeater::ATTACK, BALLISTICS_ATTACK_MIN, BALLISTICS_ATTACK_MAX, false, false);
  mDecay = mHub->CCDriverForParam(tRepeater::DECAY, BALLISTICS_DECAY_MIN, BALLISTICS_DECAY_MAX, false, false);
  mPeakHold = mHub->CCDriverForParam(tRepeater::HOLD, BALLISTICS_HOLD_MIN, BALLISTICS_HOLD_MAX, false, true);
  // The hub was made without an object path; it is linked here, once its three drivers exist, by
  // the same local name the seek uses.
  mHub->LinkToObject(repeater.constData(), false);
  if (mInputs) mExampleInput = mInputs->At(0);
  if (mZones) connect(mZones, &cZonesPage::numberOfZonesChanged, this, &cMeteringBallisticsBackend::numberOfZonesChanged);
}

cMeteringBallisticsBackend::~cMeteringBallisticsBackend() = default;

QObject* cMeteringBallisticsBackend::exampleChannelBackend() const {
  // Both are QPointers, so a channel deleted elsewhere reads as null here instead of dangling.
  return mExampleInput ? mExampleInput.data() : mExampleZone.data();
}

void cMeteringBallisticsBackend::gridItemChosen(int, int ChannelIndex, int ChannelType) {
  // Everything is cleared first, so an input choice leaves the zone index at -1 and a zone beyond
  // the count leaves no example: with 4 zones, index 4 gives null.
  mExampleInput = nullptr;
  mExampleZone = nullptr;
  mExampleZoneIndex = -1;
  if (ChannelType == 0) {
    mExampleInput = mInputs ? mInputs->At(ChannelIndex) : nullptr;
  } else {
    mExampleZone = mZones && ChannelIndex < mZones->numberOfZones() ? mZones->At(ChannelIndex) : nullptr;
    if (mExampleZone) mExampleZoneIndex = ChannelIndex;
  }
  emit exampleChannelBackendChanged();
}

void cMeteringBallisticsBackend::numberOfZonesChanged() {
  // The remembered index decides, not the zone pointer, which may already be null. With zone index
  // 5, a count falling to 4 goes on to the fallback, while a count of 6 or more returns here.
  if (mExampleInput || mExampleZoneIndex < 0 || !mZones || mExampleZoneIndex < mZones->numberOfZones()) return;
  mExampleZone = nullptr;
  mExampleZoneIndex = -1;
  mExampleInput = mInputs ? mInputs->At(0) : nullptr;
  emit exampleChannelBackendChanged();
}

bool cMeteringBallisticsBackend::SendToRepeater(VX_NET_DATA_SCALE method, const char* what) {
  // Both commands carry an empty payload; the method alone tells them apart.
  return nUnitObjectMessages::SendToFound(*this, cUnitMirror::METER_REPEATER_NAME, mConnectionId, mHandle, method,
                                          QByteArray(), what);
}

bool cMeteringBallisticsBackend::peakHoldReset() { return SendToRepeater(tRepeater::PEAK_RESET, "peak hold reset"); }

bool cMeteringBallisticsBackend::reset() { return SendToRepeater(M_ALL_COPY_DEFAULT_TO_CURRENT_STORE, "reset"); }

void cMeteringBallisticsBackend::FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  if (handle == INVALID_HANDLE) {
    ERR_TRACE("%s: %s not found", GetName(), path ? path : "");
    return;
  }
  mConnectionId = int(connectionId);
  mHandle = int(handle);
}
