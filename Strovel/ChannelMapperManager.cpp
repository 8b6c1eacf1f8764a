/*
 * Changes a unit's patches and tells the rest of the program about it. SetSourceForPatch checks a
 * source, stores it and sends the table under the syscall lock, then calls SourceChanged once the
 * lock is released. That emits SourceChangedSignal, whose queued connection brings the change to
 * SourceChangedSlot in the manager's own thread; the slot passes it on as PatchSourceChanged and
 * works out which zones' outputs are affected. Both signals also feed a timer that merges bursts
 * into one combinedChanged.
 */
#include "ChannelMapperManager.h"

#include <QTimer>

#include "StrovelMixerConfigurationDiscovery.h"
#include "Syscall.h"
#include "Trace.h"
#include "UnitManager.h"

const char* const cChannelMapperManager::LOCAL_NAME = "SV Channel Mapper Manager";
const char* const cChannelMapperManager::UNIT_OBJECT = "Channel Mapper";

namespace {
// The local name is copied before the remote path overwrites the unit manager's buffer.
QByteArray UniqueName(cUnitManager* unitManager) {
  return QByteArray(unitManager->UniqueObjectName(cChannelMapperManager::LOCAL_NAME));
}
}  // namespace

cChannelMapperManager::cChannelMapperManager(cUnitManager* unitManager)
    : cQObjectCppOwned(unitManager),
      cChannelMapperDiscovery(UniqueName(unitManager).constData(), unitManager->UnitObjectPathStatic(UNIT_OBJECT),
                              UBYTE(unitManager->unitNumberOfInputs()), UBYTE(unitManager->unitNumberOfMixes())),
      mUnitManager(unitManager),
      mConfiguration(nullptr),
      mMicPres(unitManager->unitNumberOfMicPres()),
      mCombinedChangePending(false) {
  MakeConnections();
  connect(this, &cChannelMapperManager::PatchSourceChanged, unitManager, &cUnitManager::PatchSourceChangedSlot,
          Qt::QueuedConnection);
}

cChannelMapperManager::cChannelMapperManager(const char* localName, const char* remotePath,
                                             const sUnitCounts& counts,
                                             cStrovelMixerConfigurationDiscovery* configuration)
    : cQObjectCppOwned(nullptr),
      cChannelMapperDiscovery(localName, remotePath, UBYTE(counts.mInputs), UBYTE(counts.mMixes)),
      mUnitManager(nullptr),
      mConfiguration(configuration),
      mMicPres(counts.mMicPres),
      mCombinedChangePending(false) {
  MakeConnections();
}

// Queued connections let SourceChangedSignal be emitted from another thread while the slots run in
// the manager's. One change reaches anyChangesSlot twice, once through each signal; the pending
// flag absorbs the second call.
void cChannelMapperManager::MakeConnections() {
  connect(this, &cChannelMapperManager::SourceChangedSignal, this, &cChannelMapperManager::SourceChangedSlot,
          Qt::QueuedConnection);
  connect(this, &cChannelMapperManager::PatchSourceChanged, this, &cChannelMapperManager::anyChangesSlot,
          Qt::QueuedConnection);
  connect(this, &cChannelMapperManager::SourceChangedSignal, this, &cChannelMapperManager::anyChangesSlot,
          Qt::QueuedConnection);
}

// The network object is unregistered at once, under the lock, while the QObject itself lives on
// until the event loop deletes it.
void cChannelMapperManager::Release() {
  {
    cSyscallLocker lock;
    if (IsRegistered()) Unregister();
  }
  deleteLater();
}

// Valid numbers run from 0 to the limit less one: a limit of 4 admits 0 to 3, and
// AUDIO_SOURCE_NONE takes only 0. A crossover way packs its zone into the upper byte of the
// number, so a plain count can't bound it and it gets -1.
int cChannelMapperManager::SourceNumberLimit(int sourceType) const {
  switch (sourceType) {
    case AUDIO_SOURCE_UNIT_ANALOGUE:
      return mMicPres;
    case AUDIO_SOURCE_NONE:
      return 1;
    case AUDIO_SOURCE_MIXER_OUTPUT:
    case AUDIO_SOURCE_ZONE_OUTPUT:
    case AUDIO_SOURCE_ZONE_INSERT_SEND:
      return NumberOfMixes();
    case AUDIO_SOURCE_DIRECT_OUTPUT:
    case AUDIO_SOURCE_INSERT_SEND_1:
    case AUDIO_SOURCE_INSERT_SEND_2:
      return NumberOfInputs();
    case AUDIO_SOURCE_SERIAL_IO:
      return 4;
    case AUDIO_SOURCE_MONITOR_SIG_GEN:
      return 8;
    case AUDIO_SOURCE_EXPANDER_AEC:
    case AUDIO_SOURCE_EXPANDER_FBA:
      return 256;
    case AUDIO_SOURCE_PORT_B:
    case AUDIO_SOURCE_EXPANSION_PORT:
      return 128;
    case AUDIO_SOURCE_XOVER_WAY:
      return -1;
    case AUDIO_SOURCE_LISTEN:
      return 2;
    default:
      return 0;
  }
}

// Without a configuration, every input counts as not being a stereo left.
bool cChannelMapperManager::InputIsStereoLeft(int input) const {
  const cStrovelMixerConfigurationDiscovery* configuration =
      mUnitManager ? mUnitManager->MixerConfiguration() : mConfiguration;
  return configuration && configuration->InputIsStereoLeft(input);
}

bool cChannelMapperManager::ZoneIsStereoRight(int zone) const {
  const cStrovelMixerConfigurationDiscovery* configuration =
      mUnitManager ? mUnitManager->MixerConfiguration() : mConfiguration;
  return configuration && configuration->ZoneIsStereoRight(zone);
}

// The source and patch type are checked before the lock is taken, and the index under it; a failed
// check leaves the table unchanged and sends nothing. A left input of a stereo pair also sets its
// right neighbour.
void cChannelMapperManager::SetSourceForPatch(cChannelMapperDiscovery::ePatchType type, UWORD index,
                                              sAudioSource source) {
  const int limit = SourceNumberLimit(int(source.mSourceType));
  if (limit == 0) {
    ERR_TRACE("Unknown SourceType");
    return;
  }
  if (limit > 0 && int(source.mSourceNumber) >= limit) {
    ERR_TRACE("SourceNumber out-of-bounds (max %d, value %d, type %d)", limit, int(source.mSourceNumber),
              int(source.mSourceType));
    return;
  }
  if (int(type) < 0 || int(type) >= NUMBER_OF_PATCH_TYPES) {
    ERR_TRACE("Unknown Patch Type %d", int(type));
    return;
  }
  source.mPad = 0;
  sAudioSource prior;
  sAudioSource right;
  sAudioSource priorRight;
  bool pair = false;
  {
    cSyscallLocker lock;
    sAudioSource* entry = Entry(type, index);
    if (entry == nullptr) {
      ERR_TRACE("Patch index out of range %d", int(index));
      return;
    }
    // The prior source has to be copied before the entry is overwritten, because the announcement
    // carries both.
    prior = *entry;
    *entry = source;
    if (type == PATCH_INPUT_CHANNEL && InputIsStereoLeft(index)) {
      if (sAudioSource* rightEntry = Entry(type, index + 1)) {
        pair = true;
        // The right input takes the next source number: analogue 2 on input 4 puts analogue 3 on
        // input 5. No source and the signal generator keep the same number on both sides.
        const bool sameNumber =
            source.mSourceType == AUDIO_SOURCE_NONE || source.mSourceType == AUDIO_SOURCE_MONITOR_SIG_GEN;
        right = AudioSource(source.mSourceType, UWORD(sameNumber ? source.mSourceNumber : source.mSourceNumber + 1));
        priorRight = *rightEntry;
        *rightEntry = right;
      }
    }
    // Sent once, after both entries are set, so the two halves of a pair go out in the same table.
    SendPatchTable(type);
  }
  SourceChanged(type, index, source, prior);
  if (pair) SourceChanged(type, UWORD(index + 1), right, priorRight);
}

void cChannelMapperManager::SourceChanged(ePatchType type, UWORD index, sAudioSource source, sAudioSource prior) {
  emit SourceChangedSignal(int(type), int(index), int(source.mSourceType), int(source.mSourceNumber),
                           int(prior.mSourceType), int(prior.mSourceNumber));
}

int cChannelMapperManager::ZoneOfSource(int sourceType, int sourceNumber) {
  if (sourceType == AUDIO_SOURCE_ZONE_OUTPUT) return sourceNumber;
  // The zone sits in bits 8 to 15: 0x0302 gives zone 3.
  if (sourceType == AUDIO_SOURCE_XOVER_WAY) return (sourceNumber >> 8) & 0xFF;
  return -1;
}

void cChannelMapperManager::SourceChangedSlot(int PatchType, int Channel, int SourceType, int SourceChannel,
                                              int PriorSourceType, int PriorSourceChannel) {
  emit PatchSourceChanged(PatchType, Channel, SourceType, SourceChannel, PriorSourceType, PriorSourceChannel);
  int notified = -1;
  // Both the new and the prior zone are affected. A right-hand zone is reported as its left one,
  // and a repeat is dropped: with zones 2 and 3 paired, moving from 3 to 2 emits zone 2 once.
  for (int zone : {ZoneOfSource(SourceType, SourceChannel), ZoneOfSource(PriorSourceType, PriorSourceChannel)}) {
    if (zone < 0 || zone >= int(NumberOfMixes())) continue;
    if (ZoneIsStereoRight(zone)) --zone;
    if (zone == notified) continue;
    notified = zone;
    emit zoneOutputsChanged(zone);
  }
}

void cChannelMapperManager::anyChangesSlot() {
  // The wait runs from the first change and later ones don't extend it, so a steady stream still
  // yields a signal about every 500 ms.
  if (mCombinedChangePending) return;
  mCombinedChangePending = true;
  QTimer::singleShot(COMBINE_MS, this, &cChannelMapperManager::anyChangesTimeoutSlot);
}

void cChannelMapperManager::anyChangesTimeoutSlot() {
  // Cleared before the signal, so that a change made by a receiver starts a new wait.
  mCombinedChangePending = false;
  emit combinedChanged();
}
