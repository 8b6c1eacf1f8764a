// The assigns hub as the unit manager makes it; kept apart so the hub itself needs no
// unit manager.
#include "AssignsHub.h"
#include "UnitManager.h"
#include "ObjectNames.h"

namespace {
// The local name is copied before the remote path overwrites the unit manager's buffer.
QByteArray UniqueName(cUnitManager* unitManager) {
  return QByteArray(unitManager->UniqueObjectName(cAssignsHub::LOCAL_NAME));
}
}  // namespace

cAssignsHub::cAssignsHub(cUnitManager* unitManager)
    : cAssignsHub(UniqueName(unitManager).constData(), nullptr,
                  {unitManager->unitNumberOfInputs(), unitManager->unitNumberOfMixes(),
                   unitManager->unitNumberOfExpanderReturns()},
                  {unitManager->MixerHub(), unitManager->MixMixerHub(), unitManager->ExpRetMixerHub()}, unitManager) {
  mCrosspointChanged = [unitManager](int input, int zone) { unitManager->NotifyZoneInputCrossChanged(input, zone); };
  LinkToMixer(unitManager->UnitObjectPathStatic(nObjectNames::MIXER));
}
