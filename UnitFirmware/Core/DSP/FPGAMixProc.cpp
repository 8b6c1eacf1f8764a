#include "FPGAMixProc.h"

#include <atomic>

#include "Trace.h"

namespace {
std::atomic<tFPGAMixProcCreator> gMixProcCreator{nullptr};
std::atomic<bool> gTwoMixProcessors{false};
}  // namespace

void cFPGAMixProcManager::SetMixProcCreator(tFPGAMixProcCreator creator, bool twoProcessors) {
  gTwoMixProcessors.store(twoProcessors);
  gMixProcCreator.store(creator);
}

cFPGAMixProcManager::cFPGAMixProcManager(cFDSPDriver* driver) : mMixProc1(nullptr), mMixProc2(nullptr) {
  tFPGAMixProcCreator creator = gMixProcCreator.load();
  if (!creator) {
    ERR_TRACE("No mix processor map for this hardware");
    return;
  }
  mMixProc1 = creator(driver, FDSP_MIX_PROCESSOR);
  mMixProc2 = gTwoMixProcessors.load() ? creator(driver, FDSP_MIX_2_PROCESSOR) : mMixProc1;
}

cFPGAMixProcManager::~cFPGAMixProcManager() {
  if (mMixProc2 != mMixProc1) delete mMixProc2;
  delete mMixProc1;
}
