// The unit manager's input pairs, priority hub and direct-output form.
#include "DirectOutFormBackend.h"
#include "DuckerRows.h"
#include "IOGridBackend.h"
#include "InputChannelBackend.h"
#include "Strovel.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Syscall.h"
#include "UnitManager.h"

// Pair n covers inputs 2n and 2n + 1, so pair 3 sets the left flag on input 6 and the right flag
// on input 7. An index past the end of the list gives null and is skipped. With no list, or an
// empty one, it returns before any signal goes out.
void cUnitManager::InputStereoChanged(int pair, bool stereo) {
  if (mInputChannelBackends == nullptr || mInputChannelBackends->count() == 0) return;
  auto input = [this](int index) -> cInputChannelBackend* {
    return index >= 0 && index < mInputChannelBackends->count() ? mInputChannelBackends->at(index) : nullptr;
  };
  if (cInputChannelBackend* left = input(2 * pair)) left->SetStereoLHS(stereo);
  if (cInputChannelBackend* right = input(2 * pair + 1)) right->SetStereoRHS(stereo);
  // Both backends carry their new flag before the first signal, so a slot that reads them sees the
  // new pairing.
  emit inputStereosChanged();
  if (mIOGrid) mIOGrid->ScheduleRefresh();
  if (mOwner) emit mOwner->forceCloseAllPopups();
  emit inputChannelBackendsNoRHSChanged();
  if (mOwner) {
    emit mOwner->primaryWindowFilteredInputChannelsChanged();
    emit mOwner->secondaryWindowFilteredInputChannelsChanged();
  }
}

// Without a mixer configuration the list is empty, and the setter below then drops its argument.
QList<bool> cUnitManager::inputsStereoConfig() const {
  return mMixerConfiguration ? mMixerConfiguration->InputStereoPairList() : QList<bool>();
}

void cUnitManager::setInputsStereoConfig(QList<bool> StereoPairs) {
  if (mMixerConfiguration) mMixerConfiguration->SetInputStereoPairs(StereoPairs);
}

// Makes a driver for every input and mix first and links the hub to the unit's object last.
// Method(k) gives the parameter number of a row for input or mix k.
void cUnitManager::CreatePriorityDuckerHub() {
  typedef sDuckerRows D;
  mPriorityDuckerHub = NewHub("SV Priority Ducker Hub", nullptr, D::NUMBER_OF_PARAMETERS);
  // The ducker's rows in order: threshold, depth, release, the priorities, the reductions.
  const sParameterRow* rows = nDuckerRows::ROWS;
  auto word = [this](const sParameterRow& row, int k) {
    mPriorityDuckerHub->CCDriverForParam(int(row.Method(k)), UWORD(row.mMinimum), UWORD(row.mMaximum), false);
  };
  // The drivers are made as depth, release, threshold for each input, which is not the order of
  // the rows.
  for (int i = 0; i < mNumberOfInputs; ++i) {
    word(rows[1], i);
    word(rows[2], i);
    word(rows[0], i);
  }
  // Rows 3 and 4 are unsigned bytes made without a range. Rows 5 and 6 are signed words and carry
  // the minimum and maximum of their row.
  for (int z = 0; z < mNumberOfMixes; ++z) {
    mPriorityDuckerHub->UBYTEDriverForParam(int(rows[3].Method(z)));
    mPriorityDuckerHub->UBYTEDriverForParam(int(rows[4].Method(z)));
    mPriorityDuckerHub->SWORDDriverForParam(int(rows[5].Method(z)), SWORD(rows[5].mMinimum), SWORD(rows[5].mMaximum));
    mPriorityDuckerHub->SWORDDriverForParam(int(rows[6].Method(z)), SWORD(rows[6].mMinimum), SWORD(rows[6].mMaximum));
  }
  mPriorityDuckerHub->LinkToObject(UnitObjectPathStatic(D::OBJECT_NAME));
}

// Expects that no form is held, as the pointer is simply overwritten; ReleaseDirectOutForm clears
// it.
void cUnitManager::CreateDirectOutForm() {
  mDirectOutFormBackend = new cDirectOutFormBackend(this, UnitObjectPath(""));
  emit directOutFormBackendChanged();
}

void cUnitManager::ReleaseDirectOutForm() {
  if (mDirectOutFormBackend == nullptr) return;
  cDirectOutFormBackend* form = mDirectOutFormBackend;
  // The member is cleared and announced before the drivers go, so listeners have let go of the
  // form by then. deleteLater keeps the object itself alive until control is back in the event
  // loop.
  mDirectOutFormBackend = nullptr;
  emit directOutFormBackendChanged();
  form->ReleaseDrivers();
  form->deleteLater();
}
