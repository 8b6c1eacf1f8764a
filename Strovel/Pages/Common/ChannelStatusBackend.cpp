/*
 * Relays the change signals of up to three status sources and answers queries by asking those
 * sources afresh, keeping no copy of their status. A source change goes out at once on three
 * signals and, through a one-shot timer, later on a combined one. The constructor makes
 * connections but emits nothing, so a listener has to query the starting state itself. A source
 * that is missing or already destroyed turns into a fixed answer, not a failure.
 */
#include "ChannelStatusBackend.h"

#include <QTimer>

#include "ChannelMapperDiscovery.h"
#include "OfflineRunner.h"
#include "KeyedHandles.h"
#include "ParamHub.h"
#include "PortBRows.h"
#include "PortBBackend.h"
#include "TerrixStatusBackend.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UnitPage.h"

// The lambda runs before any member is constructed, so it may use nothing but unitManager. Both
// unitManager and its unitPage() have to exist by then.
cChannelStatusBackend::cChannelStatusBackend(cUnitMirror* unitManager)
    : cChannelStatusBackend(unitManager, [unitManager] {
        sSources sources;
        sources.mSocketTypeHub = unitManager->Hub(cUnitMirror::PORT_B_SOCKET_TYPE_HUB);
        sources.mPortB = unitManager->unitPage()->portBBackend();
        sources.mUnitExpanders = unitManager->unitPage()->terrixStatusBackendUnit();
        // Looks the session up at each call, so one that appears or goes after construction is
        // taken into account.
        sources.mOfflineUnitActive = [unitManager] {
          return unitManager->Session() != nullptr && unitManager->Session()->offline()->Active();
        };
        return sources;
      }()) {}

cChannelStatusBackend::cChannelStatusBackend(QObject* parent, const sSources& sources)
    : cQObjectCppOwned(parent),
      mSocketTypeHub(sources.mSocketTypeHub),
      mPortB(sources.mPortB),
      mUnitExpanders(sources.mUnitExpanders),
      mOfflineUnitActive(sources.mOfflineUnitActive) {
  if (mUnitExpanders) ConnectSource(mUnitExpanders.data(), &cTerrixStatusBackend::statusChanged);
  if (mPortB) ConnectSource(mPortB.data(), &cPortBBackend::channelStatusChanged);
  if (mSocketTypeHub) {
    for (int n = 0; n < SOCKET_TYPES; ++n) {
      // Each socket type has its own driver, so each needs its own connections; a null driver is
      // passed over.
      auto* driver = nKeyedHandles::DriverOn<cParamHubUBYTEDriver>(*mSocketTypeHub, nPortBRows::SOCKET_TYPE, "type", n);
      if (driver) ConnectSource(driver, &cParamHubUBYTEDriver::valueChanged);
    }
  }
}

template <typename tSender, typename tSignal>
void cChannelStatusBackend::ConnectSource(tSender* sender, tSignal signal) {
  // The source's signal does not say what changed, so all the signals are raised and a listener
  // may find its own answer unchanged.
  connect(sender, signal, this, &cChannelStatusBackend::audioSourcePresencesChanged);
  connect(sender, signal, this, &cChannelStatusBackend::audioSourceInputTypesChanged);
  connect(sender, signal, this, &cChannelStatusBackend::outputChannelPresencesChanged);
  connect(sender, signal, this, &cChannelStatusBackend::anyChangesSlot);
}

void cChannelStatusBackend::anyChangesSlot() {
  // The first change opens the window and later ones do not prolong it: changes at 0, 200 and 450
  // ms give one signal at about 500 ms, and one at 600 ms gives another at about 1100 ms.
  if (mCombinedChangePending) return;
  mCombinedChangePending = true;
  QTimer::singleShot(COMBINE_MS, this, &cChannelStatusBackend::anyChangesTimeoutSlot);
}

void cChannelStatusBackend::anyChangesTimeoutSlot() {
  // Cleared before the emit, so a change caused by a listener opens a new window and is not lost.
  mCombinedChangePending = false;
  emit combinedStatusChanged();
}

int cChannelStatusBackend::SourceInputType(const sAudioSource& source) const {
  switch (source.mSourceType) {
    case AUDIO_SOURCE_EXPANSION_PORT:
      // Tested before the source pointer, so an offline unit reports analogue even without an
      // expander backend.
      if (OfflineUnitActive()) return 2;
      return mUnitExpanders ? mUnitExpanders->GetInputKindLocked(source) : 0;
    case AUDIO_SOURCE_PORT_B: {
      if (OfflineUnitActive()) return 2;
      if (!mSocketTypeHub || source.mSourceNumber >= SOCKET_TYPES) return 0;
      auto* driver = nKeyedHandles::DriverOn<cParamHubUBYTEDriver>(*mSocketTypeHub, nPortBRows::SOCKET_TYPE, "type",
                                                                   int(source.mSourceNumber));
      return driver ? int(driver->value()) : 0;
    }
    case AUDIO_SOURCE_UNIT_ANALOGUE:
      return 2;
    default:
      return 0;
  }
}

bool cChannelStatusBackend::IsSourceAvailable(const sAudioSource& source) const {
  switch (source.mSourceType) {
    case AUDIO_SOURCE_PORT_B:
      return mPortB && mPortB->IsInputChannelAvailable(source.mSourceNumber);
    case AUDIO_SOURCE_EXPANSION_PORT:
      // The range test comes before the cast to UBYTE; without it 0x100 would wrap and be answered
      // as input 0.
      return mUnitExpanders && source.mSourceNumber <= 0xFF &&
             mUnitExpanders->IsInputConnectedLocked(UBYTE(source.mSourceNumber));
    default:
      return true;
  }
}

bool cChannelStatusBackend::IsPatchAvailable(int patchType, int number) const {
  switch (patchType) {
    case cChannelMapperDiscovery::PATCH_IO_PORT_OUTPUT:
      return mPortB && mPortB->IsOutputChannelAvailable(number);
    case cChannelMapperDiscovery::PATCH_ORVIX_OUTPUT:
      // Here number is a signed int, so negatives are refused too: -1 would otherwise become 255.
      return mUnitExpanders && number >= 0 && number <= 0xFF &&
             mUnitExpanders->IsOutputConnectedLocked(UBYTE(number));
    default:
      return true;
  }
}

bool cChannelStatusBackend::IsDigitalOutput(int patchType, int number) const {
  switch (patchType) {
    case cChannelMapperDiscovery::PATCH_IO_PORT_OUTPUT:
      return mPortB && mPortB->IsOutputChannelAvailable(number) &&
             mPortB->IsDigitalOutput(number);
    case cChannelMapperDiscovery::PATCH_ORVIX_OUTPUT:
      return mUnitExpanders && number >= 0 && number <= 0xFF &&
             mUnitExpanders->IsDigitalOutputLocked(UBYTE(number));
    default:
      return false;
  }
}

bool cChannelStatusBackend::IsOutputSRCSharedPair(int patchType, int number) const {
  // Follows the digital test for both patch types, so an analogue output or any other patch type
  // gives false.
  return IsDigitalOutput(patchType, number);
}

bool cChannelStatusBackend::IsOutputSRCSharedPort(int, int) const { return false; }
