/*
 * Keeps one process-wide atomic pointer to the current provider, which registrations swap in and
 * out.
 */
#include "PanelSoftControls.h"

#include <atomic>

namespace {
std::atomic<const cPanelSoftControls*> gCurrent{nullptr};
}  // namespace

const cPanelSoftControls* cPanelSoftControls::Current() { return gCurrent.load(); }

cPanelSoftControls::cRegistration::cRegistration(const cPanelSoftControls& provider)
    : mPrevious(gCurrent.exchange(&provider)) {}

// Puts back the saved pointer, so nested registrations must end in reverse order.
cPanelSoftControls::cRegistration::~cRegistration() { gCurrent.store(mPrevious); }
