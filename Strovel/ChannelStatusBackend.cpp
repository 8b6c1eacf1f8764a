/*
 * Answers questions about audio sources and outputs: their input type, whether they are available
 * and whether an output is digital. Nothing is cached here; each query goes to the port B backend,
 * the expander backend or the socket type hub, and any of these may be null. A change in one of
 * them emits the separate change signals at once and a combined signal after a delay, upon which
 * receivers can query again.
 */
#include "ChannelStatusBackend.h"

#include <QTimer>

#include "ChannelMapperDiscovery.h"
#include "ParamHub.h"
#include "PortBBackend.h"
#include "TerrixStatusBackend.h"
#include "UnitManager.h"

cChannelStatusBackend::cChannelStatusBackend(cUnitManager* unitManager)
    : cChannelStatusBackend(unitManager, [unitManager] {
        sSources sources;
        sources.mSocketTypeHub = unitManager->PortBSocketTypeHub();
        sources.mPortB = unitManager->PortBBackend();
        sources.mUnitExpanders = unitManager->TerrixStatusBackendUnit();
        // Kept as a function, so the offline state is read at each query and not fixed at
        // construction.
        sources.mOfflineUnitActive = [unitManager] { return unitManager->IsOfflineUnitActive(); };
        return sources;
      }()) {}

cChannelStatusBackend::cChannelStatusBackend(QObject* parent, const sSources& sources)
    : cQObjectCppOwned(parent), mSources(sources) {
  if (mSources.mUnitExpanders) ConnectSource(mSources.mUnitExpanders, &cTerrixStatusBackend::statusChanged);
  if (mSources.mPortB) ConnectSource(mSources.mPortB, &cPortBBackend::channelStatusChanged);
  if (mSources.mSocketTypeHub) {
    for (int n = 0; n < SOCKET_TYPES; ++n) {
      // Each socket type has its own parameter, numbered from PARAMETER_BASE; those without a
      // driver are skipped.
      cParamHubUBYTEDriver* driver = mSources.mSocketTypeHub->UBYTEDriverForParam(PARAMETER_BASE + n);
      if (driver) ConnectSource(driver, &cParamHubUBYTEDriver::valueChanged);
    }
  }
}

// The senders don't say which channel changed in a way that is used here, so one change raises all
// three signals and starts the combined one.
template <typename tSender, typename tSignal>
void cChannelStatusBackend::ConnectSource(tSender* sender, tSignal signal) {
  connect(sender, signal, this, &cChannelStatusBackend::audioSourcePresencesChanged);
  connect(sender, signal, this, &cChannelStatusBackend::audioSourceInputTypesChanged);
  connect(sender, signal, this, &cChannelStatusBackend::outputChannelPresencesChanged);
  connect(sender, signal, this, &cChannelStatusBackend::anyChangesSlot);
}

void cChannelStatusBackend::anyChangesSlot() {
  // Changes during the wait join the pending signal and don't restart the timer.
  if (mCombinedChangePending) return;
  mCombinedChangePending = true;
  QTimer::singleShot(COMBINE_MS, this, &cChannelStatusBackend::anyChangesTimeoutSlot);
}

void cChannelStatusBackend::anyChangesTimeoutSlot() {
  mCombinedChangePending = false;
  emit combinedStatusChanged();
}

// With an offline unit active, expansion and port B sources report 2, the same as unit analogue,
// without asking the hardware side. A null backend, a missing driver or a socket number out of
// range gives 0; otherwise port B source 3 reads parameter PARAMETER_BASE + 3.
int cChannelStatusBackend::SourceInputType(const sAudioSource& source) const {
  switch (source.mSourceType) {
    case AUDIO_SOURCE_EXPANSION_PORT:
      if (OfflineUnitActive()) return 2;
      return mSources.mUnitExpanders ? mSources.mUnitExpanders->GetInputKindLocked(source) : 0;
    case AUDIO_SOURCE_PORT_B: {
      if (OfflineUnitActive()) return 2;
      if (!mSources.mSocketTypeHub || source.mSourceNumber >= SOCKET_TYPES) return 0;
      cParamHubUBYTEDriver* driver =
          mSources.mSocketTypeHub->UBYTEDriverForParam(PARAMETER_BASE + int(source.mSourceNumber));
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
      return mSources.mPortB && mSources.mPortB->IsInputChannelAvailable(source.mSourceNumber);
    // The range check must precede the cast: as a UBYTE, 256 would become 0 and ask about the
    // wrong input.
    case AUDIO_SOURCE_EXPANSION_PORT:
      return mSources.mUnitExpanders && source.mSourceNumber <= 0xFF &&
             mSources.mUnitExpanders->IsInputConnectedLocked(UBYTE(source.mSourceNumber));
    default:
      return true;
  }
}

bool cChannelStatusBackend::IsPatchAvailable(int patchType, int number) const {
  switch (patchType) {
    case cChannelMapperDiscovery::PATCH_IO_PORT_OUTPUT:
      return mSources.mPortB && mSources.mPortB->IsOutputChannelAvailable(number);
    case cChannelMapperDiscovery::PATCH_ORVIX_OUTPUT:
      // The number is signed here, so the lower bound counts too: -1 would be cast to 255. Patch
      // types not listed have no presence to check and count as available.
      return mSources.mUnitExpanders && number >= 0 && number <= 0xFF &&
             mSources.mUnitExpanders->IsOutputConnectedLocked(UBYTE(number));
    default:
      return true;
  }
}

bool cChannelStatusBackend::IsDigitalOutput(int patchType, int number) const {
  switch (patchType) {
    case cChannelMapperDiscovery::PATCH_IO_PORT_OUTPUT:
      // An output that isn't available is never reported as digital.
      return mSources.mPortB && mSources.mPortB->IsOutputChannelAvailable(number) &&
             mSources.mPortB->IsDigitalOutput(number);
    case cChannelMapperDiscovery::PATCH_ORVIX_OUTPUT:
      return mSources.mUnitExpanders && number >= 0 && number <= 0xFF &&
             mSources.mUnitExpanders->IsDigitalOutputLocked(UBYTE(number));
    default:
      return false;
  }
}

bool cChannelStatusBackend::IsOutputSRCSharedPair(int patchType, int number) const {
  return IsDigitalOutput(patchType, number);
}

bool cChannelStatusBackend::IsOutputSRCSharedPort(int, int) const { return false; }
