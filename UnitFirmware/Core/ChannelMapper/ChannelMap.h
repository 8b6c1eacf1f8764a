#pragma once
// cChannelMapper: the software image of the unit's router and the battery-backed source
// tables patched into it.
//
// The router has a fixed sequence of destinations (inputs of the processors, output
// ports); each map position names one source (port, element) and a coefficient index.
// The coefficient table holds 269 pairs (gain, negated gain) with 1.0 = 2^27: pair 0 is
// unity, pairs 1-12 the unit's analogue inputs, 13-140 the Orvix port inputs, 141-268
// the port B inputs; a source's index is 2 x pair, + 1 when its polarity is inverted.
//
// Threads: patches run on the syscall thread, trims also on the action tick thread; the
// board driver reads the changes on the tick thread. The map lock guards the map entries
// and the map dirty flag, the coefficient lock the coefficients and their dirty flag;
// nobody holds both at once.
#include <functional>
#include <memory>
#include <mutex>

#include "ChannelMapper.h"
#include "Conversions.h"
#include "UnitSceneSafesOrRecallFilter.h"

class cStatusCodec;

class cAudioCoreEvents;
class cMixerConfigurationBase;
class cNonVolatileStorageManager;
class cOutputPolarity;

namespace RouterStructures {
// One map position (10 bytes).
struct sChannelMap {
  UWORD mCoefficientIndex;
  UBYTE mSilent;
  UBYTE mInvert;  // already folded into the coefficient index
  UBYTE mPort;
  UBYTE mPad;
  UWORD mElement;
  UBYTE mChanged;  // set until the driver has written the entry
  UBYTE mPad2;
};
static_assert(sizeof(sChannelMap) == 10, "a map entry is 10 bytes");

struct sCoefficient {
  UBYTE mChanged;
  SLONG mCoefficient;
};
}  // namespace RouterStructures

class cChannelMapper : public cChannelMapperBase {
public:
  enum eChannelMapperPorts : UBYTE {
    PORT_MIXER = 0,
    PORT_INPUT_PROCESSOR = 1,
    PORT_MIX_PROCESSOR = 2,
    PORT_DELAY_UNIT = 3,
    PORT_SERIAL_IO = 4,
    PORT_UNIT_INPUTS = 5,
    PORT_IO_MODULE = 6,
    PORT_MIX_PROCESSOR_1 = 7,  // 32/16 only
    PORT_QW = 9,               // the built-in Orvix port, 64 only
    PORT_MONITOR_PROCESSOR = 10,
    PORT_LOCAL_OUTPUTS = 13,
    PORT_EXPANSION_MODULE = 14,
    PORT_FPGA_SIG_GEN = 15,
    PORT_NO_SOURCE = 16,  // software only: silence
  };
  struct sPortRange {
    UWORD mPortNumber;
    UWORD mFirstElement;
    UWORD mNumberOfElements;
  };
  struct sSequenceDefinition {
    UWORD mPort;
    UWORD mFirst;
    UWORD mCount;
    UBYTE mStep;
    UBYTE mPad;
  };

  static constexpr UWORD MAP_SIZE_BRINDEL = 2048;
  static constexpr UWORD MAP_SIZE_VOSKER = 3730;
  static constexpr int SEQUENCE_ENTRIES = 11;
  static constexpr UWORD COEFFICIENT_PAIRS = 269;
  static constexpr UWORD COEFFICIENT_ENTRIES = 2 * COEFFICIENT_PAIRS;
  static constexpr SLONG UNITY = SLONG(1) << 27;
  static constexpr UBYTE UNIT_INPUTS = 12;
  static constexpr UBYTE LOCAL_OUTPUTS = 12;
  static constexpr UBYTE SERIAL_IO_OUTPUTS = 4;
  static constexpr UWORD PORT_B_OUTPUTS = 128;
  static constexpr UWORD ORVIX_OUTPUTS = 128;
  static constexpr UWORD EXPANDER_INPUTS = 256;
  static constexpr UWORD SENTINEL_BEGINNING = 14402;
  static constexpr UWORD SENTINEL_END = 42891;

  // The 32/16 board passes false for the Orvix port; the 64-channel board true with 64
  // inputs and 64 zones.
  cChannelMapper(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                 cAudioCoreEvents* audioCore, UBYTE inputs, UBYTE zones, bool hasBuiltInOrvixPort,
                 eExpansionModuleType moduleType, bool sixteenChannelUnit, eAEC16Mode mode);
  ~cChannelMapper() override;

  // --- The router image
  // Map position of a port's first destination.
  UWORD GetChannelMapIndex(eChannelMapperPorts port) const;
  // Positions at or above the map size and entries equal to the stored one are ignored.
  void SetChannelMap(UWORD position, const RouterStructures::sChannelMap& entry);
  // One audio source into the map entry at position.
  void ConfigurePatchBay(const sAudioSource& source, UWORD position, UBYTE offset, bool invert);
  // sources[i] at first + i with invert[i] (none inverted without flags).
  void ConfigurePatchBay(const sAudioSource* sources, UWORD count, UWORD first, const bool* invert);
  // The range of a crossover-way source; its number becomes the way's mix number.
  sPortRange GetSourceForXOver(sAudioSource& source) const;

  // --- Whole source tables into their blocks
  void ConfigureInputPatchBay();
  void ConfigureInputInsertReturn1PatchBay();
  void ConfigureInputInsertReturn2PatchBay();
  void ConfigureZoneInsertReturnPatchBay();
  void ConfigureUnitOutputPatchBay();
  void ConfigureiMX6PatchBay();
  void ConfigureIOModulePatchBay();
  void ConfigureQWPatchBay();
  void ConfigureExpanderModulePatchBay();
  void ConfigureFixedRouting(eExpansionModuleType moduleType);

  // --- Monitor feeds and side chains
  void MonitorInputsFromInputProcListens();
  void MonitorInputsFromMixProcListens(bool mixProcessor2);
  void MonitorInputsFromSilence();
  bool SetSideChainSelect(bool compressor, eAudioChannelType destinationType, UBYTE destinationChannel,
                          eAudioChannelType sourceType, UBYTE sourceChannel);

  // --- Trims (any thread)
  void SetUnitInputGain(UBYTE input, GAIN gain);
  void SetQWInputGain(UBYTE input, GAIN gain);
  void SetPortBTerrixInputGain(UBYTE input, GAIN gain);

  // --- Output polarity: re-patch one output with its stored flag
  void NewLocalOutputPolarity(UBYTE output);
  void NewOrvixPolarity(UBYTE output);
  void NewPortBPolarity(UBYTE output);

  // --- The audio core's calls
  // Assigns the inserts whose return source is in use.
  void SetInsertAssignments();
  // Stereo changes of input and zone pairs: the source tables follow the stereo rules.
  void InputsStereoed(UBYTE pair);
  void InputsUnStereoed(UBYTE pair);
  void ZonesStereoed(UBYTE pair, bool inform);
  void ZonesUnStereoed(UBYTE pair, bool inform);
  // Re-patches the tables that depend on the zone count and crossover ways.
  void NewMixerConfiguration();
  void SetRecallFilter(sChannelMapperSceneSafeRecallFilter filter) { mRecallFilter = filter; }
  const sChannelMapperSceneSafeRecallFilter& GetRecallFilter() const { return mRecallFilter; }
  // The output polarity object's scene-safe flag.
  void SetOutputPolarityRecallFilter(bool safe);
  bool IsExpanderSourceValidForMode(const sAudioSource& source) const;
  // Whether a source a client or a status asks for may be stored (else none is stored).
  bool IsNewSourceValid(const sAudioSource& source) const;
  // Stereo pair rule of entries 2 x pair and 2 x pair + 1 of a table.
  bool CheckStereoCompatiblity(const UBYTE* table, UBYTE pair) const;

  // --- Methods (sChannelMapperRows) and status
  static constexpr UBYTE STATUS_VERSION = 3;
  // The status block, each table in wire form (block k belongs to method 4096 + k).
  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    UBYTE mInputs = 0;
    UBYTE mZones = 0;
    bool mOrvixBlock = false;
    std::vector<UBYTE> mBlocks[NUMBER_OF_PARAMETERS];
  };
  static void Layout(cStatusCodec& codec, sStatus& status);
  static const cParameterTable& ParameterTable();
  // Feedback channel c (0-7) listens to expansion inputs FBAChannelInput(c) and the next.
  static UWORD FBAChannelInput(UBYTE channel) { return UWORD(channel < 4 ? 2 * channel : 2 * channel + 16); }
  // The feedback channel behind an expansion input; -1 for none.
  static int FBAChannelOfInput(UWORD input) {
    if (input < 8) return input / 2;
    if (input >= 24 && input < 32) return (input - 16) / 2;
    return -1;
  }
  // Wire bytes of the sent status.
  VX_NET_DATA_SCALE GetStatusLength() const;
  // Applies a status; groups whose safe flag is set are skipped unless force.
  void SetStatus(const cVIDurMessage& message, bool force);
  // The table of a method in wire form.
  std::vector<UBYTE> GetWireTable(VX_NET_DATA_SCALE method) const;

  // --- Stored tables
  sAudioSource GetInsertReturn1Source(UBYTE channel) const;
  sAudioSource GetInsertReturn2Source(UBYTE channel) const;
  sAudioSource GetZoneInsertReturnSource(UBYTE zone) const;
  sAudioSource GetLocalOutputSource(UBYTE output) const;
  sAudioSource GetSerialIOOutputSource(UBYTE output) const;
  sAudioSource GetPortBOutputSource(UWORD output) const;
  sAudioSource GetOrvixOutputSource(UWORD output) const;
  sAudioSource GetExpanderAECSource(UWORD input) const;
  sAudioSource GetExpanderFBASource(UWORD input) const;
  cOutputPolarity* GetOutputPolarity() const { return mOutputPolarity.get(); }

  // --- For the board driver (tick thread)
  UWORD GetMapSize() const { return mMapSize; }
  // Input channels (and zones) of the unit the map was built for: 64, 16 or 32.
  UBYTE GetUnitChannelCount() const { return mLayout.mUnitChannels; }
  UWORD GetSequenceLength() const { return mSequenceLength; }
  // The sequence words, one per map position (0 beyond the sequence).
  const UWORD* GetSequence() const { return mSequence.get(); }
  // Under the coefficient lock: when the table is dirty, hands every changed entry to
  // write and clears the flags. Returns the number written.
  UWORD WriteChangedCoefficients(const std::function<void(UWORD index, SLONG coefficient)>& write);
  // Under the map lock: likewise for the map entries.
  UWORD WriteChangedMapEntries(const std::function<void(UWORD position, const RouterStructures::sChannelMap&)>& write);
  // Copies for readers (under the locks).
  RouterStructures::sChannelMap GetChannelMapEntry(UWORD position) const;
  SLONG GetCoefficient(UWORD index) const;

protected:
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override { SetStatus(message, !recall); }
  void GetStoredStatus(const cVIDurMessage& request) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sTable {
    UBYTE* mEntries;
    UWORD mCount;
  };
  // What a rule changed: the tables to re-patch and inform once at the end.
  struct sChanges {
    bool mInputs = false;
    bool mInsertReturn1 = false;
    bool mInsertReturn2 = false;
    bool mZoneInsertReturns = false;
    bool mExpanderAEC = false;
    bool mExpanderFBA = false;
  };
  sTable TableOf(VX_NET_DATA_SCALE method) const;
  // Patches min(table size, entries) wire entries into a table; true when any differed.
  // replaced tells whether one was refused and stored as none.
  bool RouterOutputPatch(VX_NET_DATA_SCALE method, const UBYTE* wire, UWORD entries, bool& replaced);
  // Post-patch rules of the insert returns.
  void AssignInputInserts(VX_NET_DATA_SCALE method);
  void ValidateExpanderSourceMode(bool link);
  void LinkMicPreToZerodB(const sAudioSource& source, bool remove);
  void LineLevel(const sAudioSource& source);
  void InformObjectsOfChannelPatch(VX_NET_DATA_SCALE method, UWORD count, const UBYTE* table);
  void InformTable(VX_NET_DATA_SCALE method);
  // Stereo rules.
  bool InputPairRules(UBYTE pair, sChanges& changes);
  void FinishChanges(const sChanges& changes);
  void ValidateInputChannelSourcesForStereoRules();
  void ValidateZoneChannelSourcesForStereoRules();
  void ValidateExpanderStereoRules();
  // Clears feedback sources of removed zones and zone insert returns of feedback outputs.
  void ValidateFBAInputsForNumberOfZones(sChanges& changes);
  bool RemoveChannelFromExpanderModuleFBASources(const sAudioSource& source);
  bool RemoveChannelFromExpanderModuleAECSources(const sAudioSource& source);
  void ResetFBAChannel(UBYTE channel);
  bool IsInsertSourceInUse(const sAudioSource& source) const;
  bool IsZonePairStereo(int pair) const;
  void BuildSequence();
  void AllocateTables(cNonVolatileStorageManager& storage);
  void ConfigureDefaultMap();
  void PatchTable(const sTable& table, UWORD first, const UBYTE* polarity);
  void SetSilentOrSource(UWORD position, UWORD port, UWORD element, bool inRange, int index);
  void SetFixed(UWORD position, UWORD port, UWORD element);
  void SetTrim(UWORD pair, GAIN gain);
  // Fixed routing.
  void ConfigureMixerInputs(eExpansionModuleType moduleType);
  void ConfigureMixChannelInputs();
  void ConfigureMix1ChannelInputs();
  void ConfigureDelaysBrinAndQuen();
  void ConfigureDelaysVosker();
  void SetMonitorInputs(const RouterStructures::sChannelMap& left, const RouterStructures::sChannelMap& right);
  UWORD InputChannelBlock() const;
  UWORD InsertReturn1Block() const;
  UWORD InsertReturn2Block() const;
  UWORD ZoneInsertReturnBlock() const;

  // Where a unit's router keeps what: one table per unit type (ChannelMap.cpp). Offsets
  // are elements of a processor's port or positions after its first map position.
  struct sLayout {
    UBYTE mUnitChannels;  // input channels and zones of the unit: 64, 32 or 16
    UWORD mMapSize;
    const sSequenceDefinition* mSequence;  // SEQUENCE_ENTRIES long
    // The built-in Orvix port (PORT_QW) and its output table.
    bool mHasOrvixPort;
    // An expansion module may feed the router.
    bool mHasExpansionModule;
    // Sources are checked against their port only; otherwise also against the channels
    // and zones of the unit.
    bool mSourcesCheckedByPortOnly;
    // The zones leave the mixer through the second mix processor (PORT_MIX_PROCESSOR_1),
    // whose channel inputs come from the first; the delay unit takes inputs then zones in
    // one run. Otherwise the delay unit takes each in two halves.
    bool mHasSecondMixProcessor;
    // The unit's analogue sockets, in banks of mSocketsPerBank.
    UBYTE mUnitSockets;
    UBYTE mSocketsPerBank;
    const sPortRange* mUnitInputBanks;
    // Source ranges.
    sPortRange mMixerOutputs;
    sPortRange mPostChannelOutput;
    sPortRange mInsertSend1;
    sPortRange mInsertSend2;
    sPortRange mDirectOuts;
    sPortRange mMixInsertSend;
    sPortRange mZoneOutputs;
    sPortRange mZoneOutputsPreLimiter;
    // Input processor blocks: channel inputs, insert returns 1 and 2, gate and compressor
    // side chains (first and second of a pair); the same for the zones' processor.
    UWORD mInputChannelBlock;
    UWORD mInsertReturn1Block;
    UWORD mInsertReturn2Block;
    UWORD mGateSideChainBlocks[2];
    UWORD mCompressorSideChainBlocks[2];
    UWORD mZoneInsertReturnBlock;
    UWORD mZoneSideChainBlocks[2];
    // The mixer's zone feeds (port, first element, zones fed) and the mix processor's
    // channel inputs from the mixer (first position after the port's, count).
    sPortRange mMixerZoneFeeds;
    UWORD mMixChannelInputs;
    UWORD mMixChannelInputCount;
    // Monitor feeds: positions per side, the input processor's listen pair and the mix
    // processor's.
    UWORD mMonitorSidePositions;
    UWORD mInputListens[2];
    UWORD mMixListens[2];
  };
  static const sLayout LAYOUT_64;
  static const sLayout LAYOUT_32;
  static const sLayout LAYOUT_16;
  static const sLayout& LayoutOf(bool hasBuiltInOrvixPort, bool sixteenChannelUnit);

  cMixerConfigurationBase& mConfiguration;
  cAudioCoreEvents* mAudioCore;
  const sLayout& mLayout;
  eAEC16Mode mMode;
  UWORD mMapSize;
  UWORD mSequenceLength;

  std::unique_ptr<UWORD[]> mSequence;
  std::unique_ptr<RouterStructures::sChannelMap[]> mChannelMap;
  RouterStructures::sCoefficient mCoefficients[COEFFICIENT_ENTRIES];
  UBYTE mMapDirty;
  UBYTE mCoefficientsDirty;
  mutable std::recursive_mutex mMapLock;
  mutable std::recursive_mutex mCoefficientLock;

  UBYTE* mStartSentinel;
  sTable mInsertReturn1;
  sTable mInsertReturn2;
  sTable mZoneInsertReturns;
  sTable mLocalOutputs;
  sTable mSerialIOOutputs;
  sTable mPortBOutputs;
  sTable mOrvixOutputs;
  sTable mExpanderAEC;
  sTable mExpanderFBA;
  UBYTE* mEndSentinel;

  sChannelMapperSceneSafeRecallFilter mRecallFilter;
  tOwned<cOutputPolarity> mOutputPolarity;
};
