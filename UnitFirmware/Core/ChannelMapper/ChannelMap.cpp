/*
 * Keeps the memory image of the audio router's tables: a source port and element for each map
 * position, the sequence of positions, and pairs of gain coefficients. Stored audio sources pass
 * through ConfigurePatchBay, which turns a source type and number into a port and element;
 * internal feeds come from the fixed routing. Both end in SetChannelMap, which marks entries that
 * changed, and the WriteChanged methods hand the marked ones to the driver. Map and coefficients
 * have a lock each. The constructor must load the stored tables before it patches from them.
 */
#include "ChannelMap.h"

#include <QtGlobal>
#include <cstdio>

#include "AudioCore/AudioCoreEvents.h"
#include "Channels/ObjectMessages.h"
#include "DSP/CoeffLookup.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "OutputPolarity.h"
#include "Trace.h"
#include "ObjectNames.h"

using RouterStructures::sChannelMap;


namespace {

using sRange = cChannelMapper::sPortRange;
using sDefinition = cChannelMapper::sSequenceDefinition;

// Each entry gives port, first element, count and step, and the counts add up to the map
// positions. Port 0 has two adjacent runs: 256 consecutive elements, then 32 elements four apart,
// 256 to 380. GetChannelMapIndex finds only the start of the first run, so the second must
// directly follow it.
const sDefinition SEQUENCE_BRINDEL[cChannelMapper::SEQUENCE_ENTRIES] = {
    {13, 0, 12, 1, 0}, {4, 0, 4, 1, 0},   {1, 0, 256, 1, 0}, {0, 0, 256, 1, 0},
    {0, 256, 32, 4, 0}, {6, 0, 128, 1, 0}, {2, 0, 128, 1, 0}, {7, 0, 128, 1, 0},
    {3, 0, 64, 1, 0},  {10, 0, 32, 1, 0}, {14, 0, 256, 1, 0},
};
const sDefinition SEQUENCE_VOSKER[cChannelMapper::SEQUENCE_ENTRIES] = {
    {13, 0, 12, 1, 0}, {4, 0, 4, 1, 0},   {1, 0, 1024, 1, 0}, {0, 0, 512, 1, 0},
    {0, 512, 32, 4, 0}, {9, 0, 128, 1, 0}, {6, 0, 128, 1, 0},  {2, 0, 384, 1, 0},
    {3, 0, 256, 1, 0}, {10, 0, 32, 1, 0}, {14, 0, 256, 1, 0},
};

// The two banks of six leave elements 6 and 7 unused: socket 5 is element 5, but socket 6 is
// element 8.
const sRange UNIT_INPUT_BANKS[2] = {{5, 0, 6}, {5, 8, 6}};
const sRange UNIT_INPUTS_SIXTEEN[1] = {{5, 0, 8}};
const sRange SERIAL_IO = {4, 0, 4};
const sRange IO_MODULE_INPUTS = {6, 0, 128};
const sRange QW_INPUTS = {9, 0, 128};
const sRange MONITOR_SIG_GEN = {10, 0, 8};
const sRange EXPANDER_MODULE_OUTPUTS = {14, 0, 256};
const sRange FPGA_SIG_GEN = {15, 0, 1};
const sRange DEFAULT_SOURCE = {16, 0, 1};

// Pair p occupies coefficients 2p and 2p + 1, the second being the negative of the first. Pair 0
// stays at unity for sources that have no trim. The Orvix pairs are 13 to 140 and the port B pairs
// start at 141.
const UWORD PAIR_UNIT_INPUTS = 1;
const UWORD PAIR_ORVIX_INPUTS = 13;
const UWORD PAIR_PORT_B_INPUTS = 141;

sChannelMap Entry(UWORD port, UWORD element, bool silent = false, UWORD coefficientIndex = 0, bool invert = false) {
  // Clearing the entry first also leaves mChanged at 0; SetChannelMap is what raises it.
  sChannelMap entry{};
  entry.mCoefficientIndex = coefficientIndex;
  entry.mSilent = silent ? 1 : 0;
  entry.mInvert = invert ? 1 : 0;
  entry.mPort = UBYTE(port);
  entry.mElement = element;
  return entry;
}

sChannelMap Silence() { return Entry(DEFAULT_SOURCE.mPortNumber, 0, true); }

bool SameRouting(const sChannelMap& a, const sChannelMap& b) {
  // mChanged is left out on purpose: an entry still waiting for the driver would otherwise differ
  // from the same routing set again.
  return a.mCoefficientIndex == b.mCoefficientIndex && a.mSilent == b.mSilent && a.mInvert == b.mInvert &&
         a.mPort == b.mPort && a.mElement == b.mElement;
}

}  // namespace

// In the order of sLayout's fields, one line per group.
const cChannelMapper::sLayout cChannelMapper::LAYOUT_64 = {
    64, MAP_SIZE_VOSKER, SEQUENCE_VOSKER,
    true, true, true, false,                 // Orvix port, expansion module, by port only, second mix processor
    UNIT_INPUTS, 6, UNIT_INPUT_BANKS,        // sockets
    {0, 0, 64}, {1, 0, 64}, {1, 256, 64}, {1, 384, 64}, {1, 512, 64}, {2, 128, 64}, {2, 640, 64}, {2, 768, 64},
    128, 512, 896, {256, 384}, {640, 768},   // input processor blocks
    192, {256, 320},                         // zone processor blocks
    {PORT_MIX_PROCESSOR, 768, 64}, 128, 64,  // mixer zone feeds, mix channel inputs
    2, {96, 224}, {64, 192}};                // monitor feeds
// The values are positional, so a field added to sLayout must be added at the same place in all
// three layouts. The input processor offsets 32 to 224, together with the delay returns at 0, form
// eight blocks of 32 positions that must not overlap.
const cChannelMapper::sLayout cChannelMapper::LAYOUT_32 = {
    32, MAP_SIZE_BRINDEL, SEQUENCE_BRINDEL, false, true, false, true, UNIT_INPUTS, 6, UNIT_INPUT_BANKS,
    {0, 0, 32}, {1, 0, 64}, {1, 128, 64}, {1, 192, 64}, {1, 256, 64}, {2, 64, 32}, {7, 256, 32}, {7, 320, 32},
    32, 128, 224, {64, 96}, {160, 192}, 64, {64, 96},
    {PORT_MIX_PROCESSOR_1, 320, 32}, 32, 32,
    4, {32, 96}, {32, 96}};
// The 32-channel map with eight sockets in one bank and no expansion module.
const cChannelMapper::sLayout cChannelMapper::LAYOUT_16 = {
    16, MAP_SIZE_BRINDEL, SEQUENCE_BRINDEL, false, false, false, true, 8, 8, UNIT_INPUTS_SIXTEEN,
    {0, 0, 32}, {1, 0, 64}, {1, 128, 64}, {1, 192, 64}, {1, 256, 64}, {2, 64, 32}, {7, 256, 32}, {7, 320, 32},
    32, 128, 224, {64, 96}, {160, 192}, 64, {64, 96},
    {PORT_MIX_PROCESSOR_1, 320, 32}, 32, 32,
    4, {32, 96}, {32, 96}};

const cChannelMapper::sLayout& cChannelMapper::LayoutOf(bool hasBuiltInOrvixPort, bool sixteenChannelUnit) {
  // The Orvix port decides first; sixteenChannelUnit counts only on units without it.
  if (hasBuiltInOrvixPort) return LAYOUT_64;
  return sixteenChannelUnit ? LAYOUT_16 : LAYOUT_32;
}

cChannelMapper::cChannelMapper(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                               cAudioCoreEvents* audioCore, UBYTE inputs, UBYTE zones, bool hasBuiltInOrvixPort,
                               eExpansionModuleType moduleType, bool sixteenChannelUnit, eAEC16Mode mode)
    : cChannelMapperBase(inputs, zones, ParameterTable()),
      mConfiguration(configuration),
      mAudioCore(audioCore),
      mLayout(LayoutOf(hasBuiltInOrvixPort, sixteenChannelUnit)),
      mMode(mode),
      mMapSize(mLayout.mMapSize),
      mSequenceLength(0),
      mSequence(new UWORD[mMapSize]()),
      mChannelMap(new sChannelMap[mMapSize]),
      mMapDirty(0),
      mCoefficientsDirty(1) {
  // These silent entries are not marked as changed. A position reaches the driver once a patch
  // gives it a different routing.
  for (UWORD p = 0; p < mMapSize; ++p) mChannelMap[p] = Entry(0, 0, true);
  // Even entries hold +UNITY and odd ones -UNITY, all marked changed, and mCoefficientsDirty
  // starts at 1, so the first WriteChangedCoefficients call sends the whole table.
  for (UWORD i = 0; i < COEFFICIENT_ENTRIES; ++i) mCoefficients[i] = {1, (i & 1) ? -UNITY : UNITY};
  BuildSequence();

  AllocateTables(storage);
  // The polarity object has to exist before the output patch bays are configured, since they read
  // its flags.
  mOutputPolarity.reset(new cOutputPolarity(cOutputPolarity::OBJECT_NAME, storage, this));
  // The callback fills only the stored tables. The map itself is built from them by the Configure
  // calls that follow, whether the contents were loaded or defaulted.
  storage.LoadSentinelBlock(mStartSentinel, SENTINEL_BEGINNING, mEndSentinel, SENTINEL_END, GetName(), [&] {
    ConfigureDefaultMap();
  });

  ConfigureInputPatchBay();
  ConfigureInputInsertReturn1PatchBay();
  ConfigureInputInsertReturn2PatchBay();
  ConfigureZoneInsertReturnPatchBay();
  ConfigureUnitOutputPatchBay();
  ConfigureIOModulePatchBay();
  if (mLayout.mHasOrvixPort) ConfigureQWPatchBay();
  ConfigureExpanderModulePatchBay();
  ConfigureiMX6PatchBay();
  ConfigureFixedRouting(moduleType);

  // Each of the unit's own analogue sockets tells the attenuator of the input channel of
  // its number how its gain moved.
  const UBYTE sockets = mLayout.mUnitSockets;
  // The loop ends at the smaller of the two counts, so no link names a socket or an input channel
  // the unit lacks. Object names count from 1, hence k + 1.
  for (UBYTE k = 0; k < sockets && k < inputs; ++k) {
    char socket[MAX_OBJECT_NAME_LENGTH + 1];
    char attenuator[MAX_OBJECT_NAME_LENGTH + 1];
    std::snprintf(socket, sizeof(socket), nObjectNames::UNIT_ANALOGUE_INPUT, k + 1);
    std::snprintf(attenuator, sizeof(attenuator), nObjectNames::INPUT_DIGITAL_ATTENUATOR, k + 1);
    nChannelObjects::QueueLink(socket, 4101, attenuator, 256, false, false, false);
  }
}

cChannelMapper::~cChannelMapper() = default;

void cChannelMapper::BuildSequence() {
  UWORD position = 0;
  for (int e = 0; e < SEQUENCE_ENTRIES; ++e) {
    const sSequenceDefinition& d = mLayout.mSequence[e];
    for (UWORD k = 0; k < d.mCount; ++k) {
      // Surplus words are traced and dropped one by one, so mSequenceLength can never exceed the
      // array.
      if (position >= mMapSize) {
        ERR_TRACE("ChannelMap size exceeded!");
        continue;
      }
      // The word is the top bit, the port times 2048 and the element. The second entry of the
      // stepped run on port 0 is 0x8000 + 0 + 256 + 4 = 0x8104, while the first word of port 13 is
      // 0xE800. An element of 2048 or more would spill into the port.
      mSequence[position++] = UWORD(0x8000 + d.mPort * 2048 + d.mFirst + d.mStep * k);
    }
  }
  mSequenceLength = position;
}

void cChannelMapper::AllocateTables(cNonVolatileStorageManager& storage) {
  auto table = [&storage](UWORD count) {
    return sTable{storage.AllocateBBSRAM(qint64(count) * sizeof(sAudioSource)), count};
  };
  // The start sentinel is allocated first and the end sentinel last, with all source tables
  // between them, because LoadSentinelBlock treats the pair as the bounds of one block. A new
  // table belongs between the two.
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mInputChannelSources = storage.AllocateBBSRAM(qint64(mNumberOfInputs) * sizeof(sAudioSource));
  mInsertReturn1 = table(mNumberOfInputs);
  mInsertReturn2 = table(mNumberOfInputs);
  mZoneInsertReturns = table(mNumberOfZones);
  mLocalOutputs = table(LOCAL_OUTPUTS);
  mSerialIOOutputs = table(SERIAL_IO_OUTPUTS);
  mPortBOutputs = table(PORT_B_OUTPUTS);
  mOrvixOutputs = table(ORVIX_OUTPUTS);
  mExpanderAEC = table(EXPANDER_INPUTS);
  mExpanderFBA = table(EXPANDER_INPUTS);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
}

void cChannelMapper::ConfigureDefaultMap() {
  // AUDIO_SOURCE_NONE has no case of its own in ConfigurePatchBay, so it ends up as silence.
  const sAudioSource none = AudioSource(AUDIO_SOURCE_NONE, 0);
  const UBYTE sockets = mLayout.mUnitSockets;
  // Inputs beyond the sockets start again from the first one. With the eight sockets of the
  // 16-channel layout, input 8 gets socket 0 and input 15 gets socket 7.
  for (UBYTE i = 0; i < mNumberOfInputs; ++i)
    WriteStoredSource(mInputChannelSources, i, AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, UWORD(i % sockets)));
  for (const sTable* t : {&mInsertReturn1, &mInsertReturn2, &mZoneInsertReturns, &mSerialIOOutputs, &mPortBOutputs,
                          &mOrvixOutputs, &mExpanderAEC, &mExpanderFBA})
    for (UWORD i = 0; i < t->mCount; ++i) WriteStoredSource(t->mEntries, i, none);
  for (UBYTE i = 0; i < LOCAL_OUTPUTS; ++i)
    WriteStoredSource(mLocalOutputs.mEntries, i, AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, i));
}

// --- Router image

UWORD cChannelMapper::GetChannelMapIndex(eChannelMapperPorts port) const {
  // The local outputs open both sequences, so their block is always at position 0.
  if (port == PORT_LOCAL_OUTPUTS) return 0;
  if (!mLayout.mHasOrvixPort && port == PORT_QW) {
    NOTIF_TRACE("No built-in Orvix Port found, parts of your configuration may not be enabled");
    // mMapSize serves as the "no such port" answer. Adding an offset keeps it out of range, and
    // SetChannelMap then ignores the write.
    return mMapSize;
  }
  UWORD position = 0;
  for (int e = 0; e < SEQUENCE_ENTRIES; ++e) {
    const sSequenceDefinition& d = mLayout.mSequence[e];
    if (d.mPort == port) {
      if (d.mCount == 0) ERR_TRACE("This port is currently empty!! All bets are off");
      // A port's block starts after the counts of all entries before it. On the 32-channel
      // sequence port 14 follows 1040 positions and so starts at 1040. For a port listed twice
      // this is the first run.
      return position;
    }
    position = UWORD(position + d.mCount);
  }
  ERR_TRACE("ChannelMapperPort %d, Not found!", int(port));
  return mMapSize;
}

void cChannelMapper::SetChannelMap(UWORD position, const sChannelMap& entry) {
  // This test makes the out-of-range result of GetChannelMapIndex harmless to callers that add
  // offsets to it unchecked.
  if (position >= mMapSize) return;
  std::lock_guard<std::recursive_mutex> lock(mMapLock);
  sChannelMap& stored = mChannelMap[position];
  // An unchanged routing is not marked again, so a whole patch bay can be reconfigured and the
  // driver still gets only the real differences.
  if (SameRouting(stored, entry)) return;
  stored = entry;
  // The copy above brought in the caller's mChanged, so the mark has to be set after it.
  stored.mChanged = 1;
  mMapDirty = 1;
}

cChannelMapper::sPortRange cChannelMapper::GetSourceForXOver(sAudioSource& source) const {
  // The source number packs zone * 256 + way: 770 is zone 3, way 2. On success it is overwritten
  // with the mix number that carries this way; returning DEFAULT_SOURCE tells the caller to patch
  // silence.
  const UBYTE zone = UBYTE(source.mSourceNumber / 256);
  const UBYTE way = UBYTE(source.mSourceNumber % 256);
  if (zone >= mConfiguration.GetZonesInUse() || way >= mConfiguration.GetXOverWays(zone)) return DEFAULT_SOURCE;
  const UBYTE pair = UBYTE(zone / 2);
  // In a stereo pair with a mono sub, way 0 of the odd zone is silenced, and only the even zone of
  // the pair keeps that way.
  if (way == 0 && (zone & 1) && mConfiguration.IsZonePairStereo(pair) && mConfiguration.IsMonoSub(pair))
    return DEFAULT_SOURCE;
  source.mSourceNumber = mConfiguration.GetMixNumberForXOver(zone, way);
  return mLayout.mZoneOutputs;
}

void cChannelMapper::ConfigurePatchBay(const sAudioSource& audioSource, UWORD position, UBYTE offset, bool invert) {
  // The switch reduces the source to a range, an index n within it and a trim pair. Socket 7
  // inverted, with six sockets per bank, becomes pair 8, bank 1 and n = 1, which gives port 5,
  // element 9 and coefficient 17. The copy is needed because the crossover case rewrites the
  // source number.
  sAudioSource source = audioSource;
  int n = source.mSourceNumber + offset;
  sRange range = DEFAULT_SOURCE;
  UWORD pair = 0;
  bool silence = false;
  switch (source.mSourceType) {
    case AUDIO_SOURCE_UNIT_ANALOGUE:
      // The pair is taken before n is reduced to its place in the bank, as trims are numbered by
      // socket.
      pair = UWORD(PAIR_UNIT_INPUTS + n);
      if (n < mLayout.mUnitSockets) {
        range = mLayout.mUnitInputBanks[n / mLayout.mSocketsPerBank];
        n %= mLayout.mSocketsPerBank;
      } else {
        range = mLayout.mUnitInputBanks[0];  // reported out of range below
      }
      break;
    case AUDIO_SOURCE_MIXER_OUTPUT: range = mLayout.mMixerOutputs; break;
    case AUDIO_SOURCE_DIRECT_OUTPUT: range = mLayout.mDirectOuts; break;
    case AUDIO_SOURCE_SERIAL_IO: range = SERIAL_IO; break;
    case AUDIO_SOURCE_MONITOR_SIG_GEN:
      // The offset is dropped here, so the number always names the generator itself.
      n = source.mSourceNumber;
      range = MONITOR_SIG_GEN;
      break;
    case AUDIO_SOURCE_EXPANDER_AEC:
    case AUDIO_SOURCE_EXPANDER_FBA: range = EXPANDER_MODULE_OUTPUTS; break;
    case AUDIO_SOURCE_PORT_B:
      range = IO_MODULE_INPUTS;
      pair = UWORD(PAIR_PORT_B_INPUTS + n);
      break;
    case AUDIO_SOURCE_EXPANSION_PORT:
      range = QW_INPUTS;
      pair = UWORD(PAIR_ORVIX_INPUTS + n);
      break;
    case AUDIO_SOURCE_ZONE_OUTPUT:
      // A zone that is not in use is a normal state and gives silence without an error trace.
      if (n >= mConfiguration.GetZonesInUse())
        silence = true;
      else
        range = mLayout.mZoneOutputs;
      break;
    case AUDIO_SOURCE_XOVER_WAY:
      // The offset has to be folded in before the lookup, which splits the number into zone and
      // way.
      source.mSourceNumber = UWORD(n);
      range = GetSourceForXOver(source);
      if (range.mPortNumber == DEFAULT_SOURCE.mPortNumber)
        silence = true;
      else
        n = source.mSourceNumber;
      break;
    case AUDIO_SOURCE_LISTEN:
      // Even and odd numbers alternate between two runs of eight elements. Number 5 is odd, so it
      // lies in the run from 16 at index 2, which is element 18.
      range = sRange{PORT_MONITOR_PROCESSOR, UWORD((n & 1) ? 16 : 8), 8};
      n /= 2;
      break;
    case AUDIO_SOURCE_INSERT_SEND_1: range = mLayout.mInsertSend1; break;
    case AUDIO_SOURCE_INSERT_SEND_2: range = mLayout.mInsertSend2; break;
    case AUDIO_SOURCE_ZONE_INSERT_SEND: range = mLayout.mMixInsertSend; break;
    case AUDIO_SOURCE_FPGA_SIG_GEN:
      n = source.mSourceNumber;
      range = FPGA_SIG_GEN;
      break;
    case AUDIO_SOURCE_POST_PROCESSING: range = mLayout.mPostChannelOutput; break;
    case AUDIO_SOURCE_NOT_IMPLEMENTED:
      ERR_TRACE("Audio Source Type NYI - %d", int(source.mSourceType));
      silence = true;
      break;
    default: silence = true; break;
  }
  // Silence is element 0 of the default source and needs no range test.
  if (silence) {
    // The polarity is kept even for silence: coefficient 0 or 1 is the unity pair, upright or
    // inverted.
    SetChannelMap(position, Entry(DEFAULT_SOURCE.mPortNumber, 0, true, invert ? 1 : 0, invert));
    return;
  }
  // An index past its range is traced and the position keeps its earlier routing, unlike the
  // silence case, which overwrites it.
  if (n >= range.mNumberOfElements) {
    ERR_TRACE("Source number out of range, AudioSource.mSourceType = %d, InputSource.mPortNumber = %d, "
              "AudioSource.mSourceNumber = %d, InputSource.mNumberOfElements = %d",
              int(source.mSourceType), int(range.mPortNumber), n, int(range.mNumberOfElements));
    return;
  }
  // For sources without a trim pair is still 0, which selects coefficient 0, or 1 when inverted.
  SetChannelMap(position, Entry(range.mPortNumber, UWORD(range.mFirstElement + n), false,
                                UWORD(2 * pair + (invert ? 1 : 0)), invert));
}

void cChannelMapper::ConfigurePatchBay(const sAudioSource* sources, UWORD count, UWORD first, const bool* invert) {
  // A null invert array means that nothing is inverted; otherwise it needs count entries.
  for (UWORD i = 0; i < count; ++i) ConfigurePatchBay(sources[i], UWORD(first + i), 0, invert ? invert[i] : false);
}

void cChannelMapper::PatchTable(const sTable& table, UWORD first, const UBYTE* polarity) {
  // The polarity array, if given, is indexed like the table and must hold at least mCount flags.
  for (UWORD i = 0; i < table.mCount; ++i)
    ConfigurePatchBay(ReadStoredSource(table.mEntries, i), UWORD(first + i), 0, polarity ? polarity[i] != 0 : false);
}

// --- Blocks

UWORD cChannelMapper::InputChannelBlock() const {
  // Layout offsets are relative to the port's first map position, so a change to the sequence
  // moves all the blocks with it.
  return UWORD(GetChannelMapIndex(PORT_INPUT_PROCESSOR) + mLayout.mInputChannelBlock);
}
UWORD cChannelMapper::InsertReturn1Block() const {
  return UWORD(GetChannelMapIndex(PORT_INPUT_PROCESSOR) + mLayout.mInsertReturn1Block);
}
UWORD cChannelMapper::InsertReturn2Block() const {
  return UWORD(GetChannelMapIndex(PORT_INPUT_PROCESSOR) + mLayout.mInsertReturn2Block);
}
UWORD cChannelMapper::ZoneInsertReturnBlock() const {
  // Zone insert returns go to the first mix processor even on layouts with a second one, whereas
  // the zone side chains use the second.
  return UWORD(GetChannelMapIndex(PORT_MIX_PROCESSOR) + mLayout.mZoneInsertReturnBlock);
}

void cChannelMapper::ConfigureInputPatchBay() {
  PatchTable(sTable{mInputChannelSources, mNumberOfInputs}, InputChannelBlock(), nullptr);
}
void cChannelMapper::ConfigureInputInsertReturn1PatchBay() { PatchTable(mInsertReturn1, InsertReturn1Block(), nullptr); }
void cChannelMapper::ConfigureInputInsertReturn2PatchBay() { PatchTable(mInsertReturn2, InsertReturn2Block(), nullptr); }
void cChannelMapper::ConfigureZoneInsertReturnPatchBay() {
  PatchTable(mZoneInsertReturns, ZoneInsertReturnBlock(), nullptr);
}
void cChannelMapper::ConfigureUnitOutputPatchBay() {
  PatchTable(mLocalOutputs, GetChannelMapIndex(PORT_LOCAL_OUTPUTS), mOutputPolarity->GetLocalOutputFlags());
}
void cChannelMapper::ConfigureiMX6PatchBay() {
  PatchTable(mSerialIOOutputs, GetChannelMapIndex(PORT_SERIAL_IO), nullptr);
}
void cChannelMapper::ConfigureIOModulePatchBay() {
  PatchTable(mPortBOutputs, GetChannelMapIndex(PORT_IO_MODULE), mOutputPolarity->GetPortBFlags());
}
void cChannelMapper::ConfigureQWPatchBay() {
  PatchTable(mOrvixOutputs, GetChannelMapIndex(PORT_QW), mOutputPolarity->GetOrvixFlags());
}
void cChannelMapper::ConfigureExpanderModulePatchBay() {
  // Both tables feed the same map positions, so only the one that fits the mode may be patched. In
  // any other mode the positions keep their initial silence.
  if (mMode == AEC16_MODE_ECHO_CANCELLING)
    PatchTable(mExpanderAEC, GetChannelMapIndex(PORT_EXPANSION_MODULE), nullptr);
  else if (mMode == AEC16_MODE_FEEDBACK_SUPPRESSION)
    PatchTable(mExpanderFBA, GetChannelMapIndex(PORT_EXPANSION_MODULE), nullptr);
}

// --- Fixed routing

void cChannelMapper::SetFixed(UWORD position, UWORD port, UWORD element) { SetChannelMap(position, Entry(port, element)); }

// An internal feed whose index may exceed the port's 64 elements.
void cChannelMapper::SetSilentOrSource(UWORD position, UWORD port, UWORD element, bool inRange, int index) {
  if (inRange) {
    SetFixed(position, port, element);
    return;
  }
  ERR_TRACE("Source number out of range, InputSource.mPortNumber = %d, i = %d, InputSource.mNumberOfElements = %d",
            int(port), index, 64);
  // Here an index out of range does overwrite the position, with a silent entry on the same port,
  // so no earlier routing remains.
  SetChannelMap(position, Entry(port, 0, true));
}

void cChannelMapper::ConfigureFixedRouting(eExpansionModuleType moduleType) {
  // The mixer feeds the mix processor. With a second mix processor, that one takes its inputs from
  // the first, and the zone delays are looped through it; otherwise the loop goes through the only
  // mix processor.
  ConfigureMixerInputs(moduleType);
  ConfigureMixChannelInputs();
  if (mLayout.mHasSecondMixProcessor) {
    ConfigureMix1ChannelInputs();
    ConfigureDelaysBrinAndQuen();
  } else {
    ConfigureDelaysVosker();
  }
}

void cChannelMapper::ConfigureMixerInputs(eExpansionModuleType moduleType) {
  // The position runs on through all three parts. Each input takes four successive positions with
  // the same source, then each zone does. With 32 inputs and 32 zones that is 256 positions, so
  // the module returns begin where the stepped run of the sequence does.
  UWORD position = GetChannelMapIndex(PORT_MIXER);
  for (int i = 0; i < mNumberOfInputs; ++i) {
    const bool inRange = i < 64;
    for (int q = 0; q < 4; ++q)
      SetSilentOrSource(position++, PORT_INPUT_PROCESSOR, UWORD(inRange ? i : 0), inRange, i);
  }
  const int zoneCount = mLayout.mMixerZoneFeeds.mNumberOfElements;
  const UWORD zonePort = mLayout.mMixerZoneFeeds.mPortNumber;
  const UWORD zoneFirst = mLayout.mMixerZoneFeeds.mFirstElement;
  for (int j = 0; j < mNumberOfZones; ++j) {
    const bool inRange = j < zoneCount;
    for (int q = 0; q < 4; ++q) {
      if (inRange) {
        SetFixed(position++, zonePort, UWORD(zoneFirst + j));
      } else {
        ERR_TRACE("Source number out of range, InputSource.mPortNumber = %d, i = %d, "
                  "InputSource.mNumberOfElements = %d",
                  int(zonePort), j, zoneCount);
        // The position must advance for a zone without a feed too, or all later zones and the
        // module returns would shift.
        SetChannelMap(position++, Entry(zonePort, zoneFirst, true));
      }
    }
  }
  // The expansion module's 32 returns; the echo canceller hands its outputs every fourth.
  const bool echoCanceller = moduleType == EXPANSION_MODULE_AEC16 && mMode == AEC16_MODE_ECHO_CANCELLING;
  // The echo canceller's returns come from elements 1, 5, 9 and so on up to 125; otherwise
  // elements 0 to 31 are taken in order.
  for (UWORD k = 0; k < 32; ++k)
    SetFixed(position++, PORT_EXPANSION_MODULE, UWORD(echoCanceller ? 4 * k + 1 : k));
}

void cChannelMapper::ConfigureMixChannelInputs() {
  // Mixer element i goes to mix channel input i. The block lies above the positions at the start
  // of the port, which on the 64-channel layout are the delay returns.
  const UWORD first = UWORD(GetChannelMapIndex(PORT_MIX_PROCESSOR) + mLayout.mMixChannelInputs);
  const UWORD count = mLayout.mMixChannelInputCount;
  for (UWORD i = 0; i < count; ++i) SetFixed(UWORD(first + i), PORT_MIXER, i);
}

void cChannelMapper::ConfigureMix1ChannelInputs() {
  // The offset of 32 skips the zone delay returns that ConfigureDelaysBrinAndQuen puts on
  // positions 0 to 31.
  const UWORD first = UWORD(GetChannelMapIndex(PORT_MIX_PROCESSOR_1) + 32);
  for (UWORD i = 0; i < 32; ++i) SetFixed(UWORD(first + i), PORT_MIX_PROCESSOR, i);
}

void cChannelMapper::ConfigureDelaysBrinAndQuen() {
  // Each channel makes a loop out to the delay unit and back. Input 5 leaves on input processor
  // element 69, enters delay 5 and returns at input position 5; zone 5 uses delay 37. Zones start
  // at delay 32, so more than 32 inputs would run into them.
  const UWORD delays = GetChannelMapIndex(PORT_DELAY_UNIT);
  const UWORD input = GetChannelMapIndex(PORT_INPUT_PROCESSOR);
  const UWORD mix1 = GetChannelMapIndex(PORT_MIX_PROCESSOR_1);
  for (int i = 0; i < mNumberOfInputs; ++i) {
    SetSilentOrSource(UWORD(delays + i), PORT_INPUT_PROCESSOR, UWORD(64 + i), i < 64, i);
    SetSilentOrSource(UWORD(input + i), PORT_DELAY_UNIT, UWORD(i), i < 64, i);
  }
  for (int j = 0; j < mNumberOfZones; ++j) {
    SetSilentOrSource(UWORD(delays + 32 + j), PORT_MIX_PROCESSOR_1, UWORD(j), j < 64, j);
    SetSilentOrSource(UWORD(mix1 + j), PORT_DELAY_UNIT, UWORD(32 + j), j < 64, j);
  }
}

// Written for the 64-channel unit's 64 inputs and 64 zones: the second half of the
// delay returns sits 32 elements up.
void cChannelMapper::ConfigureDelaysVosker() {
  // The fixed offsets below rely on this. Q_ASSERT checks it only in builds that keep assertions.
  Q_ASSERT(mNumberOfInputs == 64);
  const UWORD delays = GetChannelMapIndex(PORT_DELAY_UNIT);
  const UWORD input = GetChannelMapIndex(PORT_INPUT_PROCESSOR);
  const UWORD mix = GetChannelMapIndex(PORT_MIX_PROCESSOR);
  const int h = mNumberOfInputs / 2;
  const int g = mNumberOfZones / 2;
  // Sends and returns must name the same delay. Input 40 leaves on element 168 and enters delay 64
  // + 8 = 72, and its return below reads 40 + 32 = 72.
  for (int i = 0; i < h; ++i) {
    SetFixed(UWORD(delays + i), PORT_INPUT_PROCESSOR, UWORD(128 + i));
    SetFixed(UWORD(delays + 64 + i), PORT_INPUT_PROCESSOR, UWORD(128 + h + i));
  }
  for (int i = 0; i < mNumberOfInputs; ++i)
    SetSilentOrSource(UWORD(input + i), PORT_DELAY_UNIT, UWORD(i < h ? i : i + 32), i < 64, i);
  // With 64 zones, zone 40 leaves on mix element 40 and enters delay 192 + 8 = 200; its return
  // reads 192 - 32 + 40 = 200.
  for (int j = 0; j < g; ++j) {
    SetFixed(UWORD(delays + 128 + j), PORT_MIX_PROCESSOR, UWORD(j));
    SetFixed(UWORD(delays + 192 + j), PORT_MIX_PROCESSOR, UWORD(g + j));
  }
  for (int j = 0; j < mNumberOfZones; ++j)
    SetSilentOrSource(UWORD(mix + j), PORT_DELAY_UNIT, UWORD(j < g ? 128 + j : 192 - g + j), j < 64, j);
}

// --- Monitor feeds

void cChannelMapper::SetMonitorInputs(const sChannelMap& left, const sChannelMap& right) {
  // The pair is written to the single positions 16 and 24 and to two runs at the start of the
  // port. With a side count of 2, left fills 0 and 1 and right 2 and 3; with 4, left fills 0 to 3
  // and right 4 to 7.
  const UWORD base = GetChannelMapIndex(PORT_MONITOR_PROCESSOR);
  const UWORD sideCount = mLayout.mMonitorSidePositions;
  SetChannelMap(UWORD(base + 16), left);
  SetChannelMap(UWORD(base + 24), right);
  for (UWORD k = 0; k < sideCount; ++k) {
    SetChannelMap(UWORD(base + k), left);
    SetChannelMap(UWORD(base + sideCount + k), right);
  }
}

void cChannelMapper::MonitorInputsFromInputProcListens() {
  SetMonitorInputs(Entry(PORT_INPUT_PROCESSOR, mLayout.mInputListens[0]),
                   Entry(PORT_INPUT_PROCESSOR, mLayout.mInputListens[1]));
}

void cChannelMapper::MonitorInputsFromMixProcListens(bool mixProcessor2) {
  // The request for the second processor is ignored on layouts that have just one.
  const UWORD port = mixProcessor2 && mLayout.mHasSecondMixProcessor ? PORT_MIX_PROCESSOR_1 : PORT_MIX_PROCESSOR;
  SetMonitorInputs(Entry(port, mLayout.mMixListens[0]), Entry(port, mLayout.mMixListens[1]));
}

void cChannelMapper::MonitorInputsFromSilence() { SetMonitorInputs(Silence(), Silence()); }

// --- Side chains

bool cChannelMapper::SetSideChainSelect(bool compressor, eAudioChannelType destinationType, UBYTE destinationChannel,
                                        eAudioChannelType sourceType, UBYTE sourceChannel) {
  sRange range;
  bool stereo = false;
  switch (sourceType) {
    case AUDIO_CHANNEL_INPUT:
      range = sRange{PORT_INPUT_PROCESSOR, 0, 64};
      stereo = mConfiguration.IsInputPairStereo(UBYTE(sourceChannel / 2));
      break;
    case AUDIO_CHANNEL_MIX:
      // A zone not in use is refused quietly, and the side chain keeps its present source.
      if (sourceChannel >= mConfiguration.GetZonesInUse()) return false;
      range = mLayout.mZoneOutputsPreLimiter;
      stereo = mConfiguration.IsZonePairStereo(UBYTE(sourceChannel / 2));
      break;
    default:
      ERR_TRACE("SetSideChainSelect called using source eAudioChannelType of %d, which is unsupported as a "
                "sidechain",
                int(sourceType));
      return false;
  }
  UWORD first = 0;
  UWORD second = 0;
  switch (destinationType) {
    case AUDIO_CHANNEL_INPUT: {
      const UWORD input = GetChannelMapIndex(PORT_INPUT_PROCESSOR);
      // A side chain has two key inputs, each in a block of its own and both indexed by the
      // destination channel.
      const UWORD* blocks = compressor ? mLayout.mCompressorSideChainBlocks : mLayout.mGateSideChainBlocks;
      first = UWORD(input + blocks[0] + destinationChannel);
      second = UWORD(input + blocks[1] + destinationChannel);
      break;
    }
    case AUDIO_CHANNEL_MIX: {
      if (!compressor) {
        ERR_TRACE("Attempting to set gate sidechain in Mix Channel. Compressor: %d", int(compressor));
        return false;
      }
      const UWORD mix = GetChannelMapIndex(mLayout.mHasSecondMixProcessor ? PORT_MIX_PROCESSOR_1 : PORT_MIX_PROCESSOR);
      first = UWORD(mix + mLayout.mZoneSideChainBlocks[0] + destinationChannel);
      second = UWORD(mix + mLayout.mZoneSideChainBlocks[1] + destinationChannel);
      break;
    }
    default:
      ERR_TRACE("SetSideChainSelect called using eAudioChannelType of %d, which has no sidechain-related "
                "functionality",
                int(destinationType));
      return false;
  }
  // A stereo source feeds both halves of its pair, a mono source feeds the same channel twice.
  // Channel 5 gives 4 and 5 when stereo, 5 and 5 when not.
  const int a = stereo ? (sourceChannel & ~1) : sourceChannel;
  const int b = stereo ? a + 1 : sourceChannel;
  // Both channels are checked before either position is written, so a refused call never leaves a
  // side chain half changed.
  for (int channel : {a, b}) {
    if (channel >= range.mNumberOfElements) {
      ERR_TRACE("Source number out of range, InputSource.mPortNumber = %d, SourceChannelNumber = %d, "
                "InputSource.mNumberOfElements = %d",
                int(range.mPortNumber), channel, int(range.mNumberOfElements));
      return false;
    }
  }
  SetFixed(first, range.mPortNumber, UWORD(range.mFirstElement + a));
  SetFixed(second, range.mPortNumber, UWORD(range.mFirstElement + b));
  return true;
}

// --- Trims

void cChannelMapper::SetTrim(UWORD pair, GAIN gain) {
  // Holding the lock over both writes keeps the driver from picking up a new coefficient with the
  // old negative.
  std::lock_guard<std::recursive_mutex> lock(mCoefficientLock);
  const SLONG c = SLONG(COEFF_LOOKUP.GetCoeffS4d27(gain));
  // The odd entry is always the negative of the even one, so comparing the even one is enough.
  if (mCoefficients[2 * pair].mCoefficient == c) return;
  mCoefficients[2 * pair] = {1, c};
  mCoefficients[2 * pair + 1] = {1, -c};
  mCoefficientsDirty = 1;
}

void cChannelMapper::SetUnitInputGain(UBYTE input, GAIN gain) {
  // Without the limit, input 12 would land on pair 13, the first Orvix trim.
  if (input < UNIT_INPUTS) SetTrim(UWORD(PAIR_UNIT_INPUTS + input), gain);
}

void cChannelMapper::SetQWInputGain(UBYTE input, GAIN gain) {
  // Without the limit, input 128 would land on pair 141, the first port B trim.
  if (input < ORVIX_OUTPUTS) SetTrim(UWORD(PAIR_ORVIX_INPUTS + input), gain);
}

void cChannelMapper::SetPortBTerrixInputGain(UBYTE input, GAIN gain) {
  if (input < PORT_B_OUTPUTS) SetTrim(UWORD(PAIR_PORT_B_INPUTS + input), gain);
}

// --- Output polarity

void cChannelMapper::NewLocalOutputPolarity(UBYTE output) {
  if (output >= LOCAL_OUTPUTS) return;
  // The single output is patched again from its stored source, because the polarity is part of the
  // map entry. If the flag is unchanged, SetChannelMap marks nothing.
  ConfigurePatchBay(ReadStoredSource(mLocalOutputs.mEntries, output),
                    UWORD(GetChannelMapIndex(PORT_LOCAL_OUTPUTS) + output), 0,
                    mOutputPolarity->GetLocalOutputFlags()[output] != 0);
}

void cChannelMapper::NewOrvixPolarity(UBYTE output) {
  if (output >= ORVIX_OUTPUTS) return;
  // On a unit without the Orvix port the index is mMapSize or more, so the map stays as it is.
  ConfigurePatchBay(ReadStoredSource(mOrvixOutputs.mEntries, output), UWORD(GetChannelMapIndex(PORT_QW) + output), 0,
                    mOutputPolarity->GetOrvixFlags()[output] != 0);
}

void cChannelMapper::NewPortBPolarity(UBYTE output) {
  if (output >= PORT_B_OUTPUTS) return;
  ConfigurePatchBay(ReadStoredSource(mPortBOutputs.mEntries, output),
                    UWORD(GetChannelMapIndex(PORT_IO_MODULE) + output), 0, mOutputPolarity->GetPortBFlags()[output] != 0);
}

void cChannelMapper::SetOutputPolarityRecallFilter(bool safe) { mOutputPolarity->SetRecallFilter(safe); }

// --- The audio core's calls

// --- Stored tables

namespace {
sAudioSource ReadEntry(const UBYTE* table, UWORD count, UWORD i) {
  // An index beyond the table reads as no source, so the getters built on this accept any channel
  // number.
  return i < count ? ReadStoredSource(table, i) : AudioSource(AUDIO_SOURCE_NONE, 0);
}
}  // namespace

sAudioSource cChannelMapper::GetInsertReturn1Source(UBYTE c) const {
  return ReadEntry(mInsertReturn1.mEntries, mInsertReturn1.mCount, c);
}
sAudioSource cChannelMapper::GetInsertReturn2Source(UBYTE c) const {
  return ReadEntry(mInsertReturn2.mEntries, mInsertReturn2.mCount, c);
}
sAudioSource cChannelMapper::GetZoneInsertReturnSource(UBYTE z) const {
  return ReadEntry(mZoneInsertReturns.mEntries, mZoneInsertReturns.mCount, z);
}
sAudioSource cChannelMapper::GetLocalOutputSource(UBYTE o) const {
  return ReadEntry(mLocalOutputs.mEntries, mLocalOutputs.mCount, o);
}
sAudioSource cChannelMapper::GetSerialIOOutputSource(UBYTE o) const {
  return ReadEntry(mSerialIOOutputs.mEntries, mSerialIOOutputs.mCount, o);
}
sAudioSource cChannelMapper::GetPortBOutputSource(UWORD o) const {
  return ReadEntry(mPortBOutputs.mEntries, mPortBOutputs.mCount, o);
}
sAudioSource cChannelMapper::GetOrvixOutputSource(UWORD o) const {
  return ReadEntry(mOrvixOutputs.mEntries, mOrvixOutputs.mCount, o);
}
sAudioSource cChannelMapper::GetExpanderAECSource(UWORD i) const {
  return ReadEntry(mExpanderAEC.mEntries, mExpanderAEC.mCount, i);
}
sAudioSource cChannelMapper::GetExpanderFBASource(UWORD i) const {
  return ReadEntry(mExpanderFBA.mEntries, mExpanderFBA.mCount, i);
}

// --- Driver side

UWORD cChannelMapper::WriteChangedCoefficients(const std::function<void(UWORD, SLONG)>& write) {
  // The lock is held while write runs, so write must be brief and must not wait for a thread that
  // sets trims.
  std::lock_guard<std::recursive_mutex> lock(mCoefficientLock);
  if (!mCoefficientsDirty) return 0;
  UWORD written = 0;
  for (UWORD i = 0; i < COEFFICIENT_ENTRIES; ++i) {
    if (!mCoefficients[i].mChanged) continue;
    write(i, mCoefficients[i].mCoefficient);
    mCoefficients[i].mChanged = 0;
    ++written;
  }
  // The flag is cleared only after the whole pass, so write must not set a trim itself: its entry
  // could stay marked while the flag says there is nothing to send.
  mCoefficientsDirty = 0;
  return written;
}

UWORD cChannelMapper::WriteChangedMapEntries(const std::function<void(UWORD, const sChannelMap&)>& write) {
  // Patches from other threads wait until the pass ends and are picked up by the next one. The
  // entries go out in ascending position, and write must not patch the map itself, for the same
  // reason as with the coefficients.
  std::lock_guard<std::recursive_mutex> lock(mMapLock);
  if (!mMapDirty) return 0;
  UWORD written = 0;
  for (UWORD p = 0; p < mMapSize; ++p) {
    if (!mChannelMap[p].mChanged) continue;
    write(p, mChannelMap[p]);
    mChannelMap[p].mChanged = 0;
    ++written;
  }
  mMapDirty = 0;
  return written;
}

sChannelMap cChannelMapper::GetChannelMapEntry(UWORD position) const {
  std::lock_guard<std::recursive_mutex> lock(mMapLock);
  // Beyond the map the result is an all-zero entry, whose mSilent is 0, so it is not the same as
  // silence.
  return position < mMapSize ? mChannelMap[position] : sChannelMap{};
}

SLONG cChannelMapper::GetCoefficient(UWORD index) const {
  std::lock_guard<std::recursive_mutex> lock(mCoefficientLock);
  return index < COEFFICIENT_ENTRIES ? mCoefficients[index].mCoefficient : 0;
}
