// The unit manager's input pairs, priority hub and direct-output form.
#include "DirectOutFormBackend.h"
#include "IOGridBackend.h"
#include "InputChannelBackend.h"
#include "ProcessingBlocks/MultiPriorityDucker.h"
#include "Strovel.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Syscall.h"
#include "UnitManager.h"

void cUnitManager::InputStereoChanged(int pair, bool stereo) {
  if (mInputChannelBackends == nullptr || mInputChannelBackends->count() == 0) return;
  auto input = [this](int index) -> cInputChannelBackend* {
    return index >= 0 && index < mInputChannelBackends->count() ? mInputChannelBackends->at(index) : nullptr;
  };
  if (cInputChannelBackend* left = input(2 * pair)) left->SetStereoLHS(stereo);
  if (cInputChannelBackend* right = input(2 * pair + 1)) right->SetStereoRHS(stereo);
  emit inputStereosChanged();
  if (mIOGrid) mIOGrid->ScheduleRefresh();
  if (mOwner) emit mOwner->forceCloseAllPopups();
  emit inputChannelBackendsNoRHSChanged();
  if (mOwner) {
    emit mOwner->primaryWindowFilteredInputChannelsChanged();
    emit mOwner->secondaryWindowFilteredInputChannelsChanged();
  }
}

QList<bool> cUnitManager::inputsStereoConfig() const {
  return mMixerConfiguration ? mMixerConfiguration->InputStereoPairList() : QList<bool>();
}

void cUnitManager::setInputsStereoConfig(QList<bool> StereoPairs) {
  if (mMixerConfiguration) mMixerConfiguration->SetInputStereoPairs(StereoPairs);
}

void cUnitManager::CreatePriorityDuckerHub() {
  mPriorityDuckerHub = NewHub("SV Priority Ducker Hub", nullptr, cMultiPriorityDucker::NUMBER_OF_PARAMETERS);
  for (int i = 0; i < mNumberOfInputs; ++i) {
    mPriorityDuckerHub->CCDriverForParam(cMultiPriorityDucker::METHOD_DEPTH + i, 0x8000, 0xE400, false);
    mPriorityDuckerHub->CCDriverForParam(cMultiPriorityDucker::METHOD_RELEASE + i, 0x8100, 0xE400, false);
    mPriorityDuckerHub->CCDriverForParam(cMultiPriorityDucker::METHOD_THRESHOLD + i, 0x4400, 0x9200, false);
  }
  for (int z = 0; z < mNumberOfMixes; ++z) {
    mPriorityDuckerHub->UBYTEDriverForParam(cMultiPriorityDucker::METHOD_PRIORITY_1 + z);
    mPriorityDuckerHub->UBYTEDriverForParam(cMultiPriorityDucker::METHOD_PRIORITY_2 + z);
    mPriorityDuckerHub->SWORDDriverForParam(cMultiPriorityDucker::METHOD_APPLIED_1 + z, -12800, 0);
    mPriorityDuckerHub->SWORDDriverForParam(cMultiPriorityDucker::METHOD_APPLIED_2 + z, -12800, 0);
  }
  mPriorityDuckerHub->LinkToObject(UnitObjectPathStatic(cMultiPriorityDucker::OBJECT_NAME));
}

void cUnitManager::CreateDirectOutForm() {
  mDirectOutFormBackend = new cDirectOutFormBackend(this, UnitObjectPath(""));
  emit directOutFormBackendChanged();
}

void cUnitManager::ReleaseDirectOutForm() {
  if (mDirectOutFormBackend == nullptr) return;
  cDirectOutFormBackend* form = mDirectOutFormBackend;
  mDirectOutFormBackend = nullptr;
  emit directOutFormBackendChanged();
  form->ReleaseDrivers();
  form->deleteLater();
}
