// "Channel Mapper" as a network object: the ten source tables over the network, the
// status block, insert assignment, line level behind insert returns and the stereo,
// zone-count and expansion-mode rules that keep the tables valid.
#include <algorithm>
#include <cstdio>

#include "AudioCore/AudioCoreEvents.h"
#include "ChannelMap.h"
#include "InputStages/ZerodBInput.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "OutputPolarity.h"
#include "StatusCodec.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "ObjectNames.h"

namespace {

const cParameterTable CHANNEL_MAPPER_TABLE(nChannelMapperRows::ROWS);

const sAudioSource NONE = AudioSource(AUDIO_SOURCE_NONE, 0);

// The highest number + 1 of a source type's router port; 0 when the type has no such
// limit here (none, zone outputs, crossover ways, zone insert sends, FPGA generator).
int PortRange(eAudioSourceType type, int unitSockets, int mixerOutputs) {
  // The result is an exclusive limit on numbers counted from 0: a limit of 4 for the serial IO
  // port admits sources 0 to 3. Only the analogue sockets and the mixer outputs differ by unit, so
  // they are passed in.
  switch (type) {
    case AUDIO_SOURCE_UNIT_ANALOGUE: return unitSockets;
    case AUDIO_SOURCE_MIXER_OUTPUT: return mixerOutputs;
    case AUDIO_SOURCE_DIRECT_OUTPUT:
    case AUDIO_SOURCE_INSERT_SEND_1:
    case AUDIO_SOURCE_INSERT_SEND_2:
    case AUDIO_SOURCE_POST_PROCESSING: return 64;
    case AUDIO_SOURCE_SERIAL_IO: return 4;
    case AUDIO_SOURCE_MONITOR_SIG_GEN: return 8;
    case AUDIO_SOURCE_EXPANDER_AEC:
    case AUDIO_SOURCE_EXPANDER_FBA: return 256;
    case AUDIO_SOURCE_PORT_B:
    case AUDIO_SOURCE_EXPANSION_PORT: return 128;
    case AUDIO_SOURCE_LISTEN: return 16;
    // IsNewSourceValid reads 0 as "no range check", not as "no source allowed".
    default: return 0;
  }
}

}  // namespace

const cParameterTable& cChannelMapper::ParameterTable() { return CHANNEL_MAPPER_TABLE; }

// --- Tables

cChannelMapper::sTable cChannelMapper::TableOf(VX_NET_DATA_SCALE method) const {
  // Every method outside the ten tables yields a null table with no entries, so loops over the
  // count do nothing.
  switch (method) {
    case METHOD_INPUT_SOURCES: return sTable{mInputChannelSources, mNumberOfInputs};
    case METHOD_INSERT_RETURN_1: return mInsertReturn1;
    case METHOD_INSERT_RETURN_2: return mInsertReturn2;
    case METHOD_ZONE_INSERT_RETURNS: return mZoneInsertReturns;
    case METHOD_LOCAL_OUTPUTS: return mLocalOutputs;
    case METHOD_SERIAL_IO_OUTPUTS: return mSerialIOOutputs;
    case METHOD_PORT_B_OUTPUTS: return mPortBOutputs;
    case METHOD_ORVIX_OUTPUTS: return mOrvixOutputs;
    case METHOD_EXPANDER_AEC: return mExpanderAEC;
    case METHOD_EXPANDER_FBA: return mExpanderFBA;
    default: return sTable{nullptr, 0};
  }
}

std::vector<UBYTE> cChannelMapper::GetWireTable(VX_NET_DATA_SCALE method) const {
  // The whole table is converted, three bytes a source. A table with no entries gives an empty
  // vector.
  const sTable table = TableOf(method);
  std::vector<UBYTE> wire(size_t(table.mCount) * WIRE_SOURCE_BYTES);
  for (UWORD i = 0; i < table.mCount; ++i) ToWire(ReadStoredSource(table.mEntries, i), &wire[size_t(i) * 3]);
  return wire;
}

bool cChannelMapper::IsNewSourceValid(const sAudioSource& source) const {
  // Two checks in turn: first the range of the router port, then what this unit really has. On a
  // unit with 32 inputs, direct output 40 passes the port range of 64 but fails against the input
  // count.
  const int range = PortRange(source.mSourceType, mLayout.mUnitSockets, mLayout.mMixerOutputs.mNumberOfElements);
  if (range != 0 && source.mSourceNumber >= range) return false;
  // Such a layout stops here: the unit's own channel, zone and module limits below are not applied
  // to it.
  if (mLayout.mSourcesCheckedByPortOnly) return true;
  switch (source.mSourceType) {
    case AUDIO_SOURCE_DIRECT_OUTPUT:
    case AUDIO_SOURCE_INSERT_SEND_1:
    case AUDIO_SOURCE_INSERT_SEND_2: return source.mSourceNumber < mNumberOfInputs;
    case AUDIO_SOURCE_EXPANDER_AEC:
    case AUDIO_SOURCE_EXPANDER_FBA: return mLayout.mHasExpansionModule;
    case AUDIO_SOURCE_EXPANSION_PORT: return mLayout.mHasOrvixPort;
    case AUDIO_SOURCE_ZONE_OUTPUT:
    case AUDIO_SOURCE_ZONE_INSERT_SEND: return source.mSourceNumber < mNumberOfZones;
    default: return true;
  }
}

bool cChannelMapper::IsExpanderSourceValidForMode(const sAudioSource& source) const {
  // The expansion module works in one mode at a time, so its outputs count only while their mode
  // is active. Feedback mode rules out echo-canceller sources, and every other mode rules out
  // feedback sources; echo-canceller sources also need echo-cancelling mode. Sources that don't
  // come from the module pass in any mode.
  if (mMode == AEC16_MODE_FEEDBACK_SUPPRESSION) return source.mSourceType != AUDIO_SOURCE_EXPANDER_AEC;
  if (source.mSourceType == AUDIO_SOURCE_EXPANDER_FBA) return false;
  return source.mSourceType != AUDIO_SOURCE_EXPANDER_AEC || mMode == AEC16_MODE_ECHO_CANCELLING;
}

bool cChannelMapper::IsInsertSourceInUse(const sAudioSource& source) const {
  // A stored expander source whose mode is off stays in the table but does not count as in use, so
  // its insert is left unassigned until the mode fits.
  return source.mSourceType != AUDIO_SOURCE_NONE && IsExpanderSourceValidForMode(source);
}

bool cChannelMapper::IsZonePairStereo(int pair) const {
  // Callers derive the pair from a source number. The bounds come before the cast, as a larger
  // pair would wrap when cut to a byte and ask about the wrong zones: 256 would become pair 0.
  return pair >= 0 && pair < 128 && mConfiguration.IsZonePairStereo(UBYTE(pair));
}

bool cChannelMapper::RouterOutputPatch(VX_NET_DATA_SCALE method, const UBYTE* wire, UWORD entries, bool& replaced) {
  const sTable table = TableOf(method);
  // The shorter of table and message decides. A status from a unit with 64 inputs fills only the
  // first 32 entries on a unit with 32; one with 16 leaves entries 16 to 31 as they were.
  const UWORD count = std::min(table.mCount, entries);
  // Where the table plays; the expansion module plays only the table of its mode.
  UWORD first = 0;
  // Stays null for tables without stored output polarity; their sources are patched uninverted.
  const UBYTE* polarity = nullptr;
  bool patch = true;
  switch (method) {
    case METHOD_INPUT_SOURCES: first = InputChannelBlock(); break;
    case METHOD_INSERT_RETURN_1: first = InsertReturn1Block(); break;
    case METHOD_INSERT_RETURN_2: first = InsertReturn2Block(); break;
    case METHOD_ZONE_INSERT_RETURNS: first = ZoneInsertReturnBlock(); break;
    case METHOD_LOCAL_OUTPUTS:
      first = GetChannelMapIndex(PORT_LOCAL_OUTPUTS);
      polarity = mOutputPolarity->GetLocalOutputFlags();
      break;
    case METHOD_SERIAL_IO_OUTPUTS: first = GetChannelMapIndex(PORT_SERIAL_IO); break;
    case METHOD_PORT_B_OUTPUTS:
      first = GetChannelMapIndex(PORT_IO_MODULE);
      polarity = mOutputPolarity->GetPortBFlags();
      break;
    case METHOD_ORVIX_OUTPUTS:
      first = GetChannelMapIndex(PORT_QW);
      polarity = mOutputPolarity->GetOrvixFlags();
      break;
    case METHOD_EXPANDER_AEC:
      // Both expander tables play into the same destinations, so only the one matching the mode
      // may be patched. The other is still stored below, but must not overwrite the router entries
      // of the active one.
      patch = mMode == AEC16_MODE_ECHO_CANCELLING;
      if (patch) first = GetChannelMapIndex(PORT_EXPANSION_MODULE);
      break;
    case METHOD_EXPANDER_FBA:
      patch = mMode == AEC16_MODE_FEEDBACK_SUPPRESSION;
      if (patch) first = GetChannelMapIndex(PORT_EXPANSION_MODULE);
      break;
    // Leaves before the loop, where an unknown method would have no table to read.
    default: return false;
  }
  bool changed = false;
  for (UWORD i = 0; i < count; ++i) {
    sAudioSource source = FromWire(wire + size_t(i) * WIRE_SOURCE_BYTES);
    // Equal entries are skipped, so resending an unchanged table neither touches the router nor
    // makes the callers inform and reassign inserts.
    if (source == ReadStoredSource(table.mEntries, i)) continue;
    changed = true;
    // A refused source does not leave the old one in place: the entry becomes none, and the flag
    // lets SetParameter tell the sender that the table differs from what was sent.
    if (!IsNewSourceValid(source)) {
      source = NONE;
      replaced = true;
    }
    WriteStoredSource(table.mEntries, i, source);
    // The offset of the entry in its table is also the offset from the block's first map position,
    // and the index of its polarity flag.
    if (patch) ConfigurePatchBay(source, UWORD(first + i), 0, polarity ? polarity[i] != 0 : false);
  }
  return changed;
}

// --- Informs

void cChannelMapper::InformObjectsOfChannelPatch(VX_NET_DATA_SCALE method, UWORD count, const UBYTE* table) {
  // Takes the count and entries directly, so a caller can send a table it already holds;
  // InformTable looks them up by method.
  std::vector<UBYTE> wire(size_t(count) * WIRE_SOURCE_BYTES);
  for (UWORD i = 0; i < count; ++i) ToWire(ReadStoredSource(table, i), &wire[size_t(i) * 3]);
  InformOwnBytes(method, wire.data(), VX_NET_DATA_SCALE(wire.size()));
}

void cChannelMapper::InformTable(VX_NET_DATA_SCALE method) {
  const sTable table = TableOf(method);
  InformObjectsOfChannelPatch(method, table.mCount, table.mEntries);
}

// --- Messages

cParameterObject::eSetResult cChannelMapper::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                          cVIDurMessage& message, eParameterOrigin) {
  const VX_NET_DATA_SCALE method = parameter.mMethod;
  // Only whole sources count: 8 bytes give 2 entries and the last 2 bytes are dropped. The cap
  // keeps a very long value from wrapping when the count is cut to 16 bits.
  const UWORD entries = UWORD(std::min<VX_NET_DATA_SCALE>(value.Length() / WIRE_SOURCE_BYTES, 0xFFFF));
  bool replaced = false;
  const bool changed = RouterOutputPatch(method, value.Bytes(), entries, replaced);
  // Insert tables need more than the patch: the audio core must learn which inserts now have a
  // return. This runs after the table is written, because the assignment reads the stored entries,
  // including those replaced by none.
  if (changed && (method == METHOD_INSERT_RETURN_1 || method == METHOD_INSERT_RETURN_2)) AssignInputInserts(method);
  if (changed && method == METHOD_ZONE_INSERT_RETURNS) ValidateExpanderSourceMode(true);
  if (!replaced) return PARAMETER_INFORM;
  // A source the unit cannot take is stored as none: everybody, the sender too, learns
  // the table the unit holds.
  return InformHeldValue(parameter, message);
}

bool cChannelMapper::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const std::vector<UBYTE> wire = GetWireTable(parameter.mMethod);
  nParameterValue::SetBytes(value, wire.data(), VX_NET_DATA_SCALE(wire.size()));
  return true;
}

// --- Insert returns

void cChannelMapper::AssignInputInserts(VX_NET_DATA_SCALE method) {
  const sTable table = TableOf(method);
  // Goes through the whole table, not just the entries that changed, so each channel is reported
  // again and each analogue source in use gets its line level settings again.
  for (UBYTE i = 0; i < table.mCount; ++i) {
    const sAudioSource source = ReadStoredSource(table.mEntries, i);
    const bool inUse = IsInsertSourceInUse(source);
    if (mAudioCore) {
      if (method == METHOD_INSERT_RETURN_1)
        mAudioCore->AssignInputInsert1(i, inUse);
      else
        mAudioCore->AssignInputInsert2(i, inUse);
    }
    if (inUse) LineLevel(source);
  }
}

// Does for zones what AssignInputInserts does for inputs. Without link only the audio core's
// assignments are refreshed and the preamps are left alone.
void cChannelMapper::ValidateExpanderSourceMode(bool link) {
  for (UBYTE z = 0; z < mNumberOfZones; ++z) {
    const sAudioSource source = ReadStoredSource(mZoneInsertReturns.mEntries, z);
    const bool inUse = IsInsertSourceInUse(source);
    if (mAudioCore) mAudioCore->AssignZoneInsert(z, inUse);
    if (inUse && link) LineLevel(source);
  }
}

// Brings the audio core in line with the stored tables without patching, informing or touching a
// preamp.
void cChannelMapper::SetInsertAssignments() {
  if (!mAudioCore) return;
  for (UBYTE i = 0; i < mNumberOfInputs; ++i) {
    mAudioCore->AssignInputInsert1(i, IsInsertSourceInUse(ReadStoredSource(mInsertReturn1.mEntries, i)));
    mAudioCore->AssignInputInsert2(i, IsInsertSourceInUse(ReadStoredSource(mInsertReturn2.mEntries, i)));
  }
  for (UBYTE z = 0; z < mNumberOfZones; ++z)
    mAudioCore->AssignZoneInsert(z, IsInsertSourceInUse(ReadStoredSource(mZoneInsertReturns.mEntries, z)));
}

// The preamp takes the fixed 0 dB settings once: the links are made with sync and
// removed at once.
void cChannelMapper::LineLevel(const sAudioSource& source) {
  LinkMicPreToZerodB(source, false);
  LinkMicPreToZerodB(source, true);
}

void cChannelMapper::LinkMicPreToZerodB(const sAudioSource& source, bool remove) {
  // Stays null for a source that has no analogue preamp of its own, such as a direct output;
  // nothing is linked then.
  const char* format = nullptr;
  switch (source.mSourceType) {
    case AUDIO_SOURCE_UNIT_ANALOGUE:
      if (source.mSourceNumber < UNIT_INPUTS) format = nObjectNames::UNIT_ANALOGUE_INPUT;
      break;
    case AUDIO_SOURCE_PORT_B:
      if (source.mSourceNumber < 128) format = nObjectNames::PORT_B_ANALOGUE_INPUT;
      break;
    case AUDIO_SOURCE_EXPANSION_PORT:
      if (source.mSourceNumber < 128) format = nObjectNames::ORVIX_ANALOGUE_INPUT;
      break;
    default: break;
  }
  if (!format) return;
  char preamp[MAX_OBJECT_NAME_LENGTH + 1];
  // Sources count from 0 and the object names from 1, so source 0 addresses the first input's
  // preamp.
  std::snprintf(preamp, sizeof(preamp), format, source.mSourceNumber + 1);
  // Each row pairs a parameter of the 0 dB object with the preamp parameter that takes its value.
  // The numbers differ between the two objects, so the rows can't be replaced by one common
  // offset.
  const VX_NET_DATA_SCALE links[3][2] = {{4096, 4097}, {4097, 4099}, {4098, 4100}};
  for (const auto& link : links)
    QueueParameterLink(cZerodBInput::OBJECT_NAME, link[0], preamp, link[1], true, false, false, remove);
}

// --- Status

void cChannelMapper::Layout(cStatusCodec& codec, sStatus& status) {
  // One function describes the block for both directions, so reading and writing can't drift
  // apart. The field order here is the wire format, and a changed order would break stored
  // statuses.
  codec.Version(status.mVersion, {1, 2, 3}, "Mismatch version numbers");
  // Version 1 carries no counts. It is read as 64 inputs and 64 zones with an Orvix block, which
  // the sizes below then rely on.
  if (status.mVersion == 1) {
    status.mInputs = 64;
    status.mZones = 64;
    status.mOrvixBlock = true;
  } else {
    codec.Byte(status.mInputs);
    codec.Byte(status.mZones);
    codec.Flag(status.mOrvixBlock);
  }
  // Entries per block, in method order, so block k always belongs to method 4096 + k. The feedback
  // table exists only from version 3 on, and gets size 0 before that.
  const VX_NET_DATA_SCALE entries[NUMBER_OF_PARAMETERS] = {
      status.mInputs,
      status.mInputs,
      status.mInputs,
      status.mZones,
      LOCAL_OUTPUTS,
      SERIAL_IO_OUTPUTS,
      PORT_B_OUTPUTS,
      VX_NET_DATA_SCALE(status.mOrvixBlock ? ORVIX_OUTPUTS : 0),
      EXPANDER_INPUTS,
      VX_NET_DATA_SCALE(status.mVersion >= 3 ? EXPANDER_INPUTS : 0)};
  for (VX_NET_DATA_SCALE k = 0; k < NUMBER_OF_PARAMETERS; ++k) {
    std::vector<UBYTE>& block = status.mBlocks[k];
    // When reading, the blocks must be sized before the codec fills them; when writing they arrive
    // already filled from GetStoredStatus.
    if (codec.IsReading()) block.assign(size_t(entries[k]) * WIRE_SOURCE_BYTES, 0);
    if (!block.empty()) codec.Raw(block.data(), VX_NET_DATA_SCALE(block.size()));
  }
}

VX_NET_DATA_SCALE cChannelMapper::GetStatusLength() const {
  // Must agree with Layout for the current version. The 4 bytes are the version, two counts and
  // the Orvix flag, and each source takes 3. With 64 inputs, 64 zones and the Orvix port: 4 + 576
  // + 192 + 36 + 12 + 384 + 768 + 768 + 384 = 3124.
  return VX_NET_DATA_SCALE(4 + 9 * mNumberOfInputs + 3 * mNumberOfZones + 36 + 12 + 384 + 768 + 768 +
                           (mLayout.mHasOrvixPort ? 384 : 0));
}

void cChannelMapper::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mVersion = STATUS_VERSION;
  status.mInputs = mNumberOfInputs;
  status.mZones = mNumberOfZones;
  status.mOrvixBlock = mLayout.mHasOrvixPort;
  for (VX_NET_DATA_SCALE k = 0; k < NUMBER_OF_PARAMETERS; ++k) {
    // The block stays empty, matching the size 0 that Layout gives it when the flag is off.
    if (k == METHOD_ORVIX_OUTPUTS - PARAMETER_BASE && !status.mOrvixBlock) continue;
    status.mBlocks[k] = GetWireTable(PARAMETER_BASE + k);
  }
  cStatusCodec::Reply(*this, request, &cChannelMapper::Layout, status, GetStatusLength());
}

void cChannelMapper::SetStatus(const cVIDurMessage& message, bool force) {
  sStatus status;
  // A status that can't be read is dropped before any table is touched.
  if (!cStatusCodec::Read(message, GetName(), &cChannelMapper::Layout, status)) return;
  // The safe flags protect groups only in a recall; a plain set arrives with force. The insert
  // flag covers the zone returns and both expander tables as well.
  const bool skipInputs = !force && mRecallFilter.mInputSources;
  const bool skipInserts = !force && mRecallFilter.mInsertReturns;
  const bool skipOutputs = !force && mRecallFilter.mOutputPatching;
  // The replaced flag is not needed here: the table is informed as the unit holds it, so listeners
  // see the refused sources as none.
  auto patch = [&](VX_NET_DATA_SCALE method) {
    const std::vector<UBYTE>& block = status.mBlocks[method - PARAMETER_BASE];
    bool replaced = false;
    return RouterOutputPatch(method, block.data(), UWORD(block.size() / WIRE_SOURCE_BYTES), replaced);
  };

  if (!skipInputs && patch(METHOD_INPUT_SOURCES)) InformTable(METHOD_INPUT_SOURCES);

  bool zoneInsertsChanged = false;
  if (!skipInserts) {
    for (VX_NET_DATA_SCALE method : {METHOD_INSERT_RETURN_1, METHOD_INSERT_RETURN_2}) {
      if (!patch(method)) continue;
      AssignInputInserts(method);
      InformTable(method);
    }
  }
  // Runs after the inputs and input insert returns are in place, because a stereo pair is judged
  // on all three tables. It also runs when those groups were skipped.
  ValidateInputChannelSourcesForStereoRules();
  if (!skipInserts) {
    zoneInsertsChanged = patch(METHOD_ZONE_INSERT_RETURNS);
    if (zoneInsertsChanged) ValidateExpanderSourceMode(true);
  }
  ValidateZoneChannelSourcesForStereoRules();

  if (!skipOutputs) {
    for (VX_NET_DATA_SCALE method : {METHOD_LOCAL_OUTPUTS, METHOD_SERIAL_IO_OUTPUTS, METHOD_PORT_B_OUTPUTS})
      if (patch(method)) InformTable(method);
    // An Orvix block from another unit type is ignored when this unit has no such port.
    if (status.mOrvixBlock && mLayout.mHasOrvixPort && patch(METHOD_ORVIX_OUTPUTS)) InformTable(METHOD_ORVIX_OUTPUTS);
  }

  if (skipInserts) return;

  if (patch(METHOD_EXPANDER_AEC)) InformTable(METHOD_EXPANDER_AEC);
  if (status.mVersion >= 3) {
    // Feedback sources and zone insert returns depend on each other, so a change in either one
    // means checking both.
    if (patch(METHOD_EXPANDER_FBA) || zoneInsertsChanged) {
      ValidateExpanderStereoRules();
      sChanges changes;
      ValidateFBAInputsForNumberOfZones(changes);
      if (changes.mZoneInsertReturns) ConfigureZoneInsertReturnPatchBay();
      if (changes.mExpanderFBA) ConfigureExpanderModulePatchBay();
      // The rules above are called without informs for feedback changes, so both tables are sent
      // here once, in their final state.
      InformTable(METHOD_EXPANDER_FBA);
      InformTable(METHOD_ZONE_INSERT_RETURNS);
    }
  } else {
    // Older statuses know no feedback sources.
    for (UWORD i = 0; i < EXPANDER_INPUTS; ++i) WriteStoredSource(mExpanderFBA.mEntries, i, NONE);
    // With the sources gone, the settings of all eight feedback channels are reset too.
    for (UBYTE c = 0; c < 8; ++c) ResetFBAChannel(c);
    ConfigureExpanderModulePatchBay();
    InformTable(METHOD_EXPANDER_FBA);
    if (zoneInsertsChanged) InformTable(METHOD_ZONE_INSERT_RETURNS);
  }
  // Comes last, because the rules above may have cleared zone returns; the assignments must follow
  // the final table.
  ValidateExpanderSourceMode(true);
}

// --- Stereo rules

bool cChannelMapper::CheckStereoCompatiblity(const UBYTE* table, UBYTE pair) const {
  const sAudioSource a = ReadStoredSource(table, 2u * pair);
  const sAudioSource b = ReadStoredSource(table, 2u * pair + 1);
  // Both sides of a pair must take the same kind of source; one side none and the other patched
  // also fails.
  if (a.mSourceType != b.mSourceType) return false;
  // Feedback outputs always pass here. Their pairing is handled by ZonesStereoed, ZonesUnStereoed
  // and ValidateExpanderStereoRules.
  if (a.mSourceType == AUDIO_SOURCE_NONE || a.mSourceType == AUDIO_SOURCE_EXPANDER_FBA) return true;
  if (a.mSourceType == AUDIO_SOURCE_MONITOR_SIG_GEN) return a.mSourceNumber == b.mSourceNumber;
  if (a.mSourceType == AUDIO_SOURCE_ZONE_OUTPUT) {
    if (a.mSourceNumber >= mConfiguration.GetZonesInUse()) return false;
    // A mono zone may feed both sides, so zone numbers 3 and 3 pass. Outputs of a stereo zone pair
    // fall through to the left/right rule below.
    if (!IsZonePairStereo(a.mSourceNumber / 2)) return a.mSourceNumber == b.mSourceNumber;
  }
  // The pair must start on an even number and run on: 6 and 7 pass, while 7 and 8 or 6 and 6
  // don't.
  return (a.mSourceNumber & 1) == 0 && b.mSourceNumber == a.mSourceNumber + 1;
}

// Steps 1-3 of a stereo input pair: incompatible pairs of a table become none.
bool cChannelMapper::InputPairRules(UBYTE pair, sChanges& changes) {
  const UBYTE a = UBYTE(2 * pair);
  const UBYTE b = UBYTE(a + 1);
  if (b >= mNumberOfInputs) return false;
  bool any = false;
  if (!CheckStereoCompatiblity(mInputChannelSources, pair)) {
    WriteStoredSource(mInputChannelSources, a, NONE);
    WriteStoredSource(mInputChannelSources, b, NONE);
    changes.mInputs = any = true;
  }
  // Member pointers let one loop treat both inserts, each with its own send type, change flag and
  // audio core call.
  struct sInsert {
    sTable mTable;
    eAudioSourceType mSend;
    bool sChanges::*mChanged;
    void (cAudioCoreEvents::*mAssign)(UBYTE, bool);
  } inserts[] = {
      {mInsertReturn1, AUDIO_SOURCE_INSERT_SEND_1, &sChanges::mInsertReturn1, &cAudioCoreEvents::AssignInputInsert1},
      {mInsertReturn2, AUDIO_SOURCE_INSERT_SEND_2, &sChanges::mInsertReturn2, &cAudioCoreEvents::AssignInputInsert2},
  };
  for (const sInsert& insert : inserts) {
    if (CheckStereoCompatiblity(insert.mTable.mEntries, pair)) continue;
    WriteStoredSource(insert.mTable.mEntries, a, NONE);
    WriteStoredSource(insert.mTable.mEntries, b, NONE);
    if (mAudioCore) {
      (mAudioCore->*insert.mAssign)(a, false);
      (mAudioCore->*insert.mAssign)(b, false);
    }
    changes.*insert.mChanged = any = true;
    // An insert cleared on the way back must not keep feeding the echo canceller, so the pair's
    // sends are taken out of its sources too.
    for (UBYTE channel : {a, b})
      if (RemoveChannelFromExpanderModuleAECSources(AudioSource(insert.mSend, channel))) changes.mExpanderAEC = true;
  }
  return any;
}

// Re-patches and informs each changed table once.
void cChannelMapper::FinishChanges(const sChanges& changes) {
  if (changes.mInputs) {
    ConfigureInputPatchBay();
    InformTable(METHOD_INPUT_SOURCES);
  }
  if (changes.mInsertReturn1) {
    ConfigureInputInsertReturn1PatchBay();
    InformTable(METHOD_INSERT_RETURN_1);
  }
  if (changes.mInsertReturn2) {
    ConfigureInputInsertReturn2PatchBay();
    InformTable(METHOD_INSERT_RETURN_2);
  }
  if (changes.mZoneInsertReturns) {
    ConfigureZoneInsertReturnPatchBay();
    InformTable(METHOD_ZONE_INSERT_RETURNS);
  }
  // Both expander tables share one block of destinations, so a single re-patch serves either
  // change.
  if (changes.mExpanderAEC || changes.mExpanderFBA) ConfigureExpanderModulePatchBay();
  if (changes.mExpanderAEC) InformTable(METHOD_EXPANDER_AEC);
  if (changes.mExpanderFBA) InformTable(METHOD_EXPANDER_FBA);
}

void cChannelMapper::InputsStereoed(UBYTE pair) {
  // The rules only write the tables and collect flags; FinishChanges then patches and informs, so
  // no table is sent twice.
  sChanges changes;
  InputPairRules(pair, changes);
  FinishChanges(changes);
}

void cChannelMapper::InputsUnStereoed(UBYTE pair) {
  const UBYTE a = UBYTE(2 * pair);
  if (a + 1 >= mNumberOfInputs) return;
  const sAudioSource source = ReadStoredSource(mInputChannelSources, a);
  // Outputs of a stereo zone pair may only feed a stereo input pair, so they go when the inputs
  // are split. Other sources stay, as each is still valid for a mono channel.
  if (source.mSourceType != AUDIO_SOURCE_ZONE_OUTPUT || !IsZonePairStereo(source.mSourceNumber / 2)) return;
  sChanges changes;
  WriteStoredSource(mInputChannelSources, a, NONE);
  WriteStoredSource(mInputChannelSources, UBYTE(a + 1), NONE);
  changes.mInputs = true;
  FinishChanges(changes);
}

void cChannelMapper::ValidateInputChannelSourcesForStereoRules() {
  sChanges changes;
  for (UBYTE c = 0; c < mNumberOfInputs; ++c) {
    if (mConfiguration.IsInputPairStereo(UBYTE(c / 2))) {
      // The rule handles both channels at once, so it runs on the even one and the odd one is
      // passed over.
      if ((c & 1) == 0) InputPairRules(UBYTE(c / 2), changes);
      continue;
    }
    const sAudioSource source = ReadStoredSource(mInputChannelSources, c);
    if (source.mSourceType != AUDIO_SOURCE_ZONE_OUTPUT) continue;
    // A mono input may take a zone output only when the zone is in use and its pair is mono. With
    // zones 4 and 5 stereo, a mono input fed from zone 4 becomes none.
    if (source.mSourceNumber < mConfiguration.GetZonesInUse() && !IsZonePairStereo(source.mSourceNumber / 2))
      continue;
    WriteStoredSource(mInputChannelSources, c, NONE);
    changes.mInputs = true;
  }
  FinishChanges(changes);
}

void cChannelMapper::ZonesStereoed(UBYTE pair, bool inform) {
  const UBYTE a = UBYTE(2 * pair);
  const UBYTE b = UBYTE(a + 1);
  if (b < mNumberOfZones) {
    const sAudioSource first = ReadStoredSource(mZoneInsertReturns.mEntries, a);
    const sAudioSource second = ReadStoredSource(mZoneInsertReturns.mEntries, b);
    // Feedback channels wired for the pair no longer fit after a stereo change in either
    // direction, so both directions clear them the same way. The call also checks the input
    // sources, hence the return.
    if (mMode == AEC16_MODE_FEEDBACK_SUPPRESSION && (first.mSourceType == AUDIO_SOURCE_EXPANDER_FBA ||
                                                     second.mSourceType == AUDIO_SOURCE_EXPANDER_FBA)) {
      ZonesUnStereoed(pair, inform);
      return;
    }
    if (!CheckStereoCompatiblity(mZoneInsertReturns.mEntries, pair)) {
      WriteStoredSource(mZoneInsertReturns.mEntries, a, NONE);
      WriteStoredSource(mZoneInsertReturns.mEntries, b, NONE);
      if (mAudioCore) {
        mAudioCore->AssignZoneInsert(a, false);
        mAudioCore->AssignZoneInsert(b, false);
      }
      ConfigureZoneInsertReturnPatchBay();
      InformTable(METHOD_ZONE_INSERT_RETURNS);
    }
  }
  // Input channels may be fed from these zones, and what they may take depends on the zones' new
  // stereo state.
  ValidateInputChannelSourcesForStereoRules();
}

// Feedback outputs as insert returns of a zone pair: both go, and the pair's insert sends
// leave the feedback sources.
void cChannelMapper::ZonesUnStereoed(UBYTE pair, bool inform) {
  const UBYTE a = UBYTE(2 * pair);
  const UBYTE b = UBYTE(a + 1);
  // One feedback return is enough to clear both sides, whatever the other side holds.
  if (b < mNumberOfZones && mMode == AEC16_MODE_FEEDBACK_SUPPRESSION &&
      (ReadStoredSource(mZoneInsertReturns.mEntries, a).mSourceType == AUDIO_SOURCE_EXPANDER_FBA ||
       ReadStoredSource(mZoneInsertReturns.mEntries, b).mSourceType == AUDIO_SOURCE_EXPANDER_FBA)) {
    WriteStoredSource(mZoneInsertReturns.mEntries, a, NONE);
    WriteStoredSource(mZoneInsertReturns.mEntries, b, NONE);
    if (mAudioCore) {
      mAudioCore->AssignZoneInsert(a, false);
      mAudioCore->AssignZoneInsert(b, false);
    }
    ConfigureZoneInsertReturnPatchBay();
    RemoveChannelFromExpanderModuleFBASources(AudioSource(AUDIO_SOURCE_ZONE_INSERT_SEND, a));
    RemoveChannelFromExpanderModuleFBASources(AudioSource(AUDIO_SOURCE_ZONE_INSERT_SEND, b));
    ConfigureExpanderModulePatchBay();
    // Callers that inform these tables themselves, as the status path does, pass false to avoid
    // intermediate messages.
    if (inform) {
      InformTable(METHOD_ZONE_INSERT_RETURNS);
      InformTable(METHOD_EXPANDER_FBA);
    }
  }
  ValidateInputChannelSourcesForStereoRules();
}

void cChannelMapper::ValidateZoneChannelSourcesForStereoRules() {
  bool changed = false;
  for (UBYTE pair = 0; 2 * pair + 1 < mNumberOfZones; ++pair) {
    if (!IsZonePairStereo(pair)) continue;
    const UBYTE a = UBYTE(2 * pair);
    const UBYTE b = UBYTE(a + 1);
    // Pairs with a feedback output on either side are left out here, even when the two sides don't
    // match.
    if (ReadStoredSource(mZoneInsertReturns.mEntries, a).mSourceType == AUDIO_SOURCE_EXPANDER_FBA ||
        ReadStoredSource(mZoneInsertReturns.mEntries, b).mSourceType == AUDIO_SOURCE_EXPANDER_FBA ||
        CheckStereoCompatiblity(mZoneInsertReturns.mEntries, pair))
      continue;
    WriteStoredSource(mZoneInsertReturns.mEntries, a, NONE);
    WriteStoredSource(mZoneInsertReturns.mEntries, b, NONE);
    if (mAudioCore) {
      mAudioCore->AssignZoneInsert(a, false);
      mAudioCore->AssignZoneInsert(b, false);
    }
    changed = true;
  }
  if (!changed) return;
  ConfigureZoneInsertReturnPatchBay();
  InformTable(METHOD_ZONE_INSERT_RETURNS);
}

// --- Expansion module

void cChannelMapper::ResetFBAChannel(UBYTE channel) {
  if (mAudioCore) mAudioCore->ResetFBAChannel(channel);
}

bool cChannelMapper::RemoveChannelFromExpanderModuleFBASources(const sAudioSource& source) {
  bool changed = false;
  // The last feedback channel, 7, listens to inputs 30 and 31, so 32 entries cover all of them.
  // Inputs 8 to 23 belong to no channel; they are cleared without a reset.
  for (UWORD i = 0; i < 32; ++i) {
    if (ReadStoredSource(mExpanderFBA.mEntries, i) != source) continue;
    WriteStoredSource(mExpanderFBA.mEntries, i, NONE);
    const int channel = FBAChannelOfInput(i);
    if (channel >= 0) ResetFBAChannel(UBYTE(channel));
    changed = true;
  }
  return changed;
}

// Searches all expander inputs, as one send may be patched to several. It neither patches nor
// informs; the caller does that from the result.
bool cChannelMapper::RemoveChannelFromExpanderModuleAECSources(const sAudioSource& source) {
  bool changed = false;
  for (UWORD i = 0; i < EXPANDER_INPUTS; ++i) {
    if (ReadStoredSource(mExpanderAEC.mEntries, i) != source) continue;
    WriteStoredSource(mExpanderAEC.mEntries, i, NONE);
    changed = true;
  }
  return changed;
}

void cChannelMapper::ValidateFBAInputsForNumberOfZones(sChanges& changes) {
  // Zones are counted from 0, so with 8 in use the insert sends of zone 8 and above go, and so do
  // the feedback returns of those zones. The caller must re-patch the tables flagged in changes.
  const UBYTE zones = mConfiguration.GetZonesInUse();
  for (UWORD i = 0; i < EXPANDER_INPUTS; ++i) {
    const sAudioSource source = ReadStoredSource(mExpanderFBA.mEntries, i);
    if (source.mSourceType != AUDIO_SOURCE_ZONE_INSERT_SEND || source.mSourceNumber < zones) continue;
    WriteStoredSource(mExpanderFBA.mEntries, i, NONE);
    const int channel = FBAChannelOfInput(i);
    if (channel >= 0) ResetFBAChannel(UBYTE(channel));
    changes.mExpanderFBA = true;
  }
  for (UBYTE z = zones; z < mNumberOfZones; ++z) {
    if (ReadStoredSource(mZoneInsertReturns.mEntries, z).mSourceType != AUDIO_SOURCE_EXPANDER_FBA) continue;
    WriteStoredSource(mZoneInsertReturns.mEntries, z, NONE);
    if (mAudioCore) mAudioCore->AssignZoneInsert(z, false);
    changes.mZoneInsertReturns = true;
  }
}

void cChannelMapper::ValidateExpanderStereoRules() {
  if (mMode != AEC16_MODE_FEEDBACK_SUPPRESSION) return;
  for (UBYTE c = 0; c < 8; ++c) {
    // Each channel takes two neighbouring inputs; channel 5 listens to 26 and 27.
    const UWORD e = FBAChannelInput(c);
    const sAudioSource a = ReadStoredSource(mExpanderFBA.mEntries, e);
    const sAudioSource b = ReadStoredSource(mExpanderFBA.mEntries, UWORD(e + 1));
    if (a.mSourceType == AUDIO_SOURCE_NONE) continue;
    const int pair = a.mSourceNumber / 2;
    if (2 * pair + 1 >= mNumberOfZones) continue;
    const bool stereo = IsZonePairStereo(pair);
    if (a.mSourceType == AUDIO_SOURCE_ZONE_INSERT_SEND) {
      // A mono zone must feed both inputs of its channel, so zone 4 needs 4 and 4; a stereo pair
      // needs 4 and 5. A mismatch goes through the stereo-change rules, which clear the pair if
      // one of its returns is a feedback output.
      if (!stereo && b.mSourceNumber != a.mSourceNumber) ZonesUnStereoed(UBYTE(pair), false);
      if (stereo && b.mSourceNumber != a.mSourceNumber + 1) ZonesStereoed(UBYTE(pair), false);
    } else if (stereo) {
      ZonesStereoed(UBYTE(pair), false);
    } else {
      ZonesUnStereoed(UBYTE(pair), false);
    }
  }
}

// --- Mixer configuration

void cChannelMapper::NewMixerConfiguration() {
  ConfigureUnitOutputPatchBay();
  ConfigureInputPatchBay();
  ConfigureiMX6PatchBay();
  ConfigureIOModulePatchBay();
  if (mLayout.mHasOrvixPort) ConfigureQWPatchBay();
  sChanges changes;
  // Must precede the expander patch, so the sources it clears reach the router in the same pass.
  ValidateFBAInputsForNumberOfZones(changes);
  ConfigureExpanderModulePatchBay();
  // What the zone count took away is told, and a removed zone's return plays nothing.
  if (changes.mZoneInsertReturns) {
    ConfigureZoneInsertReturnPatchBay();
    InformTable(METHOD_ZONE_INSERT_RETURNS);
  }
  if (changes.mExpanderFBA) InformTable(METHOD_EXPANDER_FBA);
  // Last, since input sources depend on the zones in use and their stereo state; tables changed
  // here are re-patched and informed by the rules themselves.
  ValidateInputChannelSourcesForStereoRules();
  ValidateZoneChannelSourcesForStereoRules();
}
