/*
 * Creates one or two mix processors through an installed creator function, which must be set
 * before a manager is constructed.
 */
#include "FPGAMixProc.h"

#include <atomic>

#include "Trace.h"

namespace {
std::atomic<tFPGAMixProcCreator> gMixProcCreator{nullptr};
std::atomic<bool> gTwoMixProcessors{false};
}  // namespace

void cFPGAMixProcManager::SetMixProcCreator(tFPGAMixProcCreator creator, bool twoProcessors) {
  // Stored before the creator, so a constructor that sees the new creator also sees its processor
  // count.
  gTwoMixProcessors.store(twoProcessors);
  gMixProcCreator.store(creator);
}

cFPGAMixProcManager::cFPGAMixProcManager(cFDSPDriver* driver) : mMixProc2(nullptr) {
  tFPGAMixProcCreator creator = gMixProcCreator.load();
  if (!creator) {
    ERR_TRACE("No mix processor map for this hardware");
    return;
  }
  mMixProc1 = creator(driver, FDSP_MIX_PROCESSOR);
  if (gTwoMixProcessors.load()) mSecondMixProc = creator(driver, FDSP_MIX_2_PROCESSOR);
  // Non-owning alias; both roles may share one object.
  mMixProc2 = mSecondMixProc ? mSecondMixProc.get() : mMixProc1.get();
}

cFPGAMixProcManager::~cFPGAMixProcManager() = default;
