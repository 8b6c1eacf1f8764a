// The assigns hub as the unit mirror makes it; kept apart so the hub itself needs no
// mirror.
#include "AssignsHub.h"
#include "ObjectNames.h"
#include "UnitMirror.h"
#include "ZonesPage.h"

namespace {
// The local name is copied before the remote path overwrites the unit manager's buffer.
QByteArray UniqueName(cUnitMirror* unitManager) {
  return unitManager->Naming().LocalName(cAssignsHub::LOCAL_NAME);
}
}  // namespace

cAssignsHub::cAssignsHub(cUnitMirror* unitManager)
    : cAssignsHub(UniqueName(unitManager).constData(), nullptr,
                  {unitManager->unitNumberOfInputs(), unitManager->unitNumberOfMixes(),
                   unitManager->unitNumberOfExpanderReturns()},
                  {unitManager->Hub(cUnitMirror::MIXER_HUB), unitManager->Hub(cUnitMirror::MIX_MIXER_HUB), unitManager->Hub(cUnitMirror::EXPRET_MIXER_HUB)}, unitManager) {
  LinkToMixer(unitManager->Naming().UnitPath(nObjectNames::MIXER).toLatin1().constData());
  mCrosspointChanged = [unitManager](int input, int zone) { unitManager->zones()->NotifyZoneInputCrossChanged(input, zone); };
}
