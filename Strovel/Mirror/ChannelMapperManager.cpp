/*
 * Changes a unit's patching, describes it in words and reports what changed. A change made by
 * SetSourceForPatch or found in a unit message reaches SourceChanged, which posts a signal.
 * SourceChangedSlot then runs in the manager's thread and reports the patch point and the zones
 * concerned, while anyChangesSlot folds bursts into one combinedChanged. The text methods name the
 * source of a point, or the points fed by a source. The mixer configuration comes from the unit
 * manager if there is one, otherwise from the constructor's argument.
 */
#include "ChannelMapperManager.h"

#include <QTimer>

#include "StrovelMixerConfigurationDiscovery.h"
#include "Syscall.h"
#include "Trace.h"
#include "ObjectNames.h"
#include "SocketHubs.h"
#include "UnitMirror.h"

const char* const cChannelMapperManager::LOCAL_NAME = "SV Channel Mapper Manager";
const char* const cChannelMapperManager::UNIT_OBJECT = nObjectNames::CHANNEL_MAPPER;

namespace {
// The local name is copied before the remote path overwrites the unit manager's buffer.
QByteArray UniqueName(cUnitMirror* unitManager) {
  return unitManager->Naming().LocalName(cChannelMapperManager::LOCAL_NAME);
}
}  // namespace

cChannelMapperManager::cChannelMapperManager(cUnitMirror* unitManager)
    : cQObjectCppOwned(unitManager),
      cChannelMapperDiscovery(UniqueName(unitManager).constData(), unitManager->Naming().UnitPath(UNIT_OBJECT).toLatin1().constData(),
                              UBYTE(unitManager->unitNumberOfInputs()), UBYTE(unitManager->unitNumberOfMixes())),
      mUnitManager(unitManager),
      mConfiguration(nullptr),
      mMicPres(unitManager->unitNumberOfMicPres()),
      mCombinedChangePending(false) {
  MakeConnections();
  connect(this, &cChannelMapperManager::PatchSourceChanged, unitManager, &cUnitMirror::PatchSourceChangedSlot,
          Qt::QueuedConnection);
}

// Without a unit manager the configuration pointer given here is used directly, so it must stay
// valid as long as the manager is in use. With a null one no input or zone counts as stereo.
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

// Queued because SetSourceForPatch emits with the syscall lock held: the slots run later from the
// event loop, not inside that call. One change reaches anyChangesSlot twice, through both signals,
// and the pending flag absorbs the second.
void cChannelMapperManager::MakeConnections() {
  connect(this, &cChannelMapperManager::SourceChangedSignal, this, &cChannelMapperManager::SourceChangedSlot,
          Qt::QueuedConnection);
  connect(this, &cChannelMapperManager::PatchSourceChanged, this, &cChannelMapperManager::anyChangesSlot,
          Qt::QueuedConnection);
  connect(this, &cChannelMapperManager::SourceChangedSignal, this, &cChannelMapperManager::anyChangesSlot,
          Qt::QueuedConnection);
}


// The result is an exclusive upper bound: none has 1, so its only number is 0. -1 means no bound,
// since AUDIO_SOURCE_XOVER_WAY packs a zone into the high byte. 0 means an unknown type, and a
// unit count of 0 is refused the same way.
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

const cStrovelMixerConfigurationDiscovery* cChannelMapperManager::Configuration() const {
  return mUnitManager ? mUnitManager->MixerConfiguration() : mConfiguration;
}

bool cChannelMapperManager::InputIsStereoLeft(int input) const {
  const cStrovelMixerConfigurationDiscovery* configuration = Configuration();
  return configuration && configuration->InputIsStereoLeft(input);
}

bool cChannelMapperManager::ZoneIsStereoRight(int zone) const {
  const cStrovelMixerConfigurationDiscovery* configuration = Configuration();
  return configuration && configuration->ZoneIsStereoRight(zone);
}

QString cChannelMapperManager::SourceNameForPatch(int patchType, int index) const {
  // Tested before the cast, as 65536 would wrap to index 0 and name the wrong point's source.
  if (index < 0 || index > 0xFFFF) return QString();
  const sAudioSource source = GetSourceForPatch(ePatchType(patchType), UWORD(index));
  const int number = int(source.mSourceNumber);
  const cStrovelMixerConfigurationDiscovery* configuration = Configuration();
  const int zones = configuration ? configuration->NumberOfZones() : 0;
  switch (source.mSourceType) {
    case AUDIO_SOURCE_NONE: return QString();
    case AUDIO_SOURCE_ZONE_OUTPUT:
      if (number >= zones) return QString();
      break;
    case AUDIO_SOURCE_XOVER_WAY: {
      // The zone is the high byte: 0x0300 is zone 3 with low byte 0. That source gets no name when
      // zone 3 is a stereo right zone for which ZoneXOverMonoSub holds.
      const int zone = (number >> 8) & 0xFF;
      if ((number & 0xFF) == 0 && configuration && configuration->ZoneIsStereoRight(zone) &&
          configuration->ZoneXOverMonoSub(zone))
        return QString();
      break;
    }
    default: break;
  }
  return cSocketHubs::SourceName(mUnitManager, source);
}

// Searches the tables from source to points, in the order of the list below, which is also the
// order of the text. Matches past most are counted, not named: six matches with most 4 give four
// names and "+ 2 more". AEC and FBS points are not searched.
QString cChannelMapperManager::PatchesUsingSource(const sAudioSource& source, int most,
                                                  const QString& separator) const {
  const cStrovelMixerConfigurationDiscovery* configuration = Configuration();
  const int inputs = NumberOfInputs();
  const struct {
    ePatchType type;
    int count;
  } walk[] = {{PATCH_INPUT_CHANNEL, inputs},
              {PATCH_INSERT_A_RETURN, inputs},
              {PATCH_INSERT_B_RETURN, inputs},
              {PATCH_ZONE_INSERT_RETURN, configuration ? configuration->NumberOfZones() : 0},
              {PATCH_LOCAL_OUTPUT, mUnitManager ? mUnitManager->unitNumberOfLocalOutputs() : TableSize(PATCH_LOCAL_OUTPUT)},
              {PATCH_ORVIX_OUTPUT, 128},
              {PATCH_IO_PORT_OUTPUT, 128},
              {PATCH_IMX6_CHANNEL, 4}};
  QString text;
  int shown = 0;
  int more = 0;
  for (const auto& points : walk) {
    for (int i = 0; i < points.count; ++i) {
      const sAudioSource fed = GetSourceForPatch(points.type, UWORD(i));
      if (fed.mSourceType != source.mSourceType || fed.mSourceNumber != source.mSourceNumber) continue;
      if (shown >= most) {
        ++more;
        continue;
      }
      if (shown > 0) text += separator;
      text += cSocketHubs::PatchName(points.type, i);
      ++shown;
    }
  }
  if (more > 0) text += separator + QStringLiteral("+ %1 more").arg(more);
  return text;
}

QString cChannelMapperManager::AssignmentText(bool available, const QString& list) {
  if (available)
    return list.isEmpty() ? QStringLiteral("Unassigned") : QStringLiteral("Assigned to:\n") + list;
  return list.isEmpty() ? QStringLiteral("Unavailable\n\nUnassigned")
                        : QStringLiteral("Unavailable\n\nAssigned to:\n") + list;
}

QString cChannelMapperManager::PatchAssignmentText(int patchType, int index, bool available) const {
  // Type 10 is one past the last patch type; answering here keeps GetSourceForPatch from tracing
  // an error for it.
  if (patchType == 10) return QStringLiteral("Unavailable\n\nUnassigned");
  return AssignmentText(available, SourceNameForPatch(patchType, index));
}

QString cChannelMapperManager::SourceAssignmentText(const sAudioSource& source, bool available) const {
  return AssignmentText(available, PatchesUsingSource(source, 4, QStringLiteral("\n")));
}

// Checks the arguments, then changes the table, sends it and posts the change under one lock. A
// refused call only traces. The table changes at once, without waiting for the unit, and
// SourceChanged is called even when the new source equals the old one.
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
    prior = *entry;
    *entry = source;
    // A stereo pair is patched from its left input: analogue source 6 on left input 4 puts source
    // 7 on input 5. None and the signal generator keep the same number on both sides. If there is
    // no next entry, the left one changes alone.
    if (type == PATCH_INPUT_CHANNEL && InputIsStereoLeft(index)) {
      if (sAudioSource* rightEntry = Entry(type, index + 1)) {
        pair = true;
        const bool sameNumber =
            source.mSourceType == AUDIO_SOURCE_NONE || source.mSourceType == AUDIO_SOURCE_MONITOR_SIG_GEN;
        right = AudioSource(source.mSourceType, UWORD(sameNumber ? source.mSourceNumber : source.mSourceNumber + 1));
        priorRight = *rightEntry;
        *rightEntry = right;
      }
    }
    // Sent after both entries are written, so one message carries the pair.
    SendPatchTable(type);
    // Posted under the lock: the unit's answer, read under it too, is then posted after this
    // change and not before it (a refused patch would otherwise show the refused source).
    SourceChanged(type, index, source, prior);
    if (pair) SourceChanged(type, UWORD(index + 1), right, priorRight);
  }
}

// The sources are split into ints, which Qt can queue without a registered type.
void cChannelMapperManager::SourceChanged(ePatchType type, UWORD index, sAudioSource source, sAudioSource prior) {
  emit SourceChangedSignal(int(type), int(index), int(source.mSourceType), int(source.mSourceNumber),
                           int(prior.mSourceType), int(prior.mSourceNumber));
}

// A zone output's number is the zone itself; for AUDIO_SOURCE_XOVER_WAY, 0x0302 gives zone 3. -1
// stands for types without a zone.
int cChannelMapperManager::ZoneOfSource(int sourceType, int sourceNumber) {
  if (sourceType == AUDIO_SOURCE_ZONE_OUTPUT) return sourceNumber;
  if (sourceType == AUDIO_SOURCE_XOVER_WAY) return (sourceNumber >> 8) & 0xFF;
  return -1;
}

void cChannelMapperManager::SourceChangedSlot(int PatchType, int Channel, int SourceType, int SourceChannel,
                                              int PriorSourceType, int PriorSourceChannel) {
  emit PatchSourceChanged(PatchType, Channel, SourceType, SourceChannel, PriorSourceType, PriorSourceChannel);
  int notified = -1;
  // Both the new and the prior zone are reported, as one gained a patch point and the other lost
  // it. A right zone is turned into its left one, so a move between zones 4 and 5 of a pair emits
  // once, for zone 4.
  for (int zone : {ZoneOfSource(SourceType, SourceChannel), ZoneOfSource(PriorSourceType, PriorSourceChannel)}) {
    if (zone < 0 || zone >= int(NumberOfMixes())) continue;
    if (ZoneIsStereoRight(zone)) --zone;
    if (zone == notified) continue;
    notified = zone;
    emit zoneOutputsChanged(zone);
  }
}

// The first change starts the timer and later ones do not restart it, so a steady stream of
// changes cannot put off combinedChanged for ever.
void cChannelMapperManager::anyChangesSlot() {
  if (mCombinedChangePending) return;
  mCombinedChangePending = true;
  QTimer::singleShot(COMBINE_MS, this, &cChannelMapperManager::anyChangesTimeoutSlot);
}

void cChannelMapperManager::anyChangesTimeoutSlot() {
  // Cleared before the signal, so that a change handled while listeners still run starts a new
  // wait.
  mCombinedChangePending = false;
  emit combinedChanged();
}
