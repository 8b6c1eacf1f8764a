// What the audio core does after the graph is built: configuration and stereo changes,
// recall filters, inserts, MIDI requests, preamplifier changes, names and colours.
#include "AudioCoreDM.h"
#include "Channels/InputChannel.h"
#include "Channels/MixChannel.h"
#include "UnitSceneSafesOrRecallFilter.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "MIDI/MIDISoftControlManager.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Mixers/ExpanderReturnMixer.h"
#include "Mixers/MixMixer.h"
#include "Mixers/Mixer.h"
#include "NameColour/NameColourManager.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/AutoMicMixer.h"
#include "ProcessingBlocks/AmbientNoiseCompensator.h"
#include "ProcessingBlocks/RoomCombiner.h"
#include "ProcessingBlocks/XOverLevelControl.h"
#include "SourceSelector/SourceSelectorController.h"
#include "Expansion/AECController.h"
#include "StandIns/BlockServiceStandIns.h"
#include "IPControllers/IPCtlrManagerHolder.h"
#include "PortBPlus/PortBPlus.h"
#include "PortBPlus/PortBTerrixDriver.h"
#include "MIDI/UnitMIDIManager.h"
#include "Syscall.h"
#include "Trace.h"

namespace {
const int RECALL_FILTER_MIC_PRES = 12;
// One flag per analogue socket, 0 to 127. The digital sockets share these flags, one for each even
// index, so they run from 0 to 63.
const int RECALL_FILTER_IO_SOCKETS = 128;
}  // namespace

// --- Mixer configuration

void cAudioCoreDM::MixerConfigAboutToChange() {
  // First half of a configuration change; MixerConfigChanged is the second and builds the zones
  // again. Without a configuration there is nothing to take down.
  if (!mConfiguration) return;
  cSyscallLocker lock;
  // One loop per kind, not one loop per zone: the blocks of all zones are cleared before the first
  // channel goes, so no zone's blocks outlast another zone's channels.
  for (sZoneStrip& zone : mZoneStrips) zone.mBlocks.Clear();
  for (sZoneStrip& zone : mZoneStrips) zone.ClearXOverWays();
  for (sZoneStrip& zone : mZoneStrips) zone.mMixChannel.reset();
  for (sZoneStrip& zone : mZoneStrips) zone.mXOver.Clear();
  // Names the builder may still hold a handle for are gone: queued links find them again.
  ForgetCachedHandles();
  // The crossover level controls outlive the change. They are told here, after the ways are gone,
  // and again through ZoneConfigChanged once the new ways exist.
  for (int z = 0; z < mNumberOfMixes; ++z)
    if (mZoneStrips[z].mXOverLevels) mZoneStrips[z].mXOverLevels->ZoneConfigAboutToChange();
}

// Second half of a configuration change: builds the zone channels for the new configuration, then
// tells the objects that depend on them. The configuration must already hold its new contents when
// this is called.
void cAudioCoreDM::MixerConfigChanged() {
  if (!mConfiguration || !mStorage) return;
  cSyscallLocker lock;
  bool built = false;
  // After MixerConfigAboutToChange no zone has a mix channel or crossover ways, so a single one
  // left in any zone shows that the first half did not run.
  for (const sZoneStrip& zone : mZoneStrips) built = built || zone.mMixChannel || !zone.mXOverWays.empty();
  if (built) {
    // Never built twice over: a change that was not announced is announced now.
    ERR_TRACE("Mixer configuration changed without notice");
    // This call takes its own cSyscallLocker while the one above is still held, so the code relies
    // on the lock being nestable.
    MixerConfigAboutToChange();
  }
  // Comes before the notifications below, so that whatever they look up is already the new graph.
  RecreateMixChannelsandIntermediates();
  if (mExpanderReturnMixerDriver) mExpanderReturnMixerDriver->MixerConfigurationChanged();
  if (mMixMixerDriver) mMixMixerDriver->MixerConfigurationChanged();
  if (cChannelMapper* mapper = GetChannelMapper()) mapper->NewMixerConfiguration();
  // These two are kept per mix and survive the rebuild, so they have to adapt to the new
  // configuration: the levels take it as an argument, the compensator checks its own settings
  // again.
  for (int z = 0; z < mNumberOfMixes; ++z) {
    if (mZoneStrips[z].mXOverLevels) mZoneStrips[z].mXOverLevels->ZoneConfigChanged(*mConfiguration);
    if (mZoneStrips[z].mAmbientNoiseCompensator) mZoneStrips[z].mAmbientNoiseCompensator->ValidateSettings();
  }
  for (sZoneStrip& zone : mZoneStrips)
    if (zone.mSourceSelector) zone.mSourceSelector->NewMixerConfiguration(*mConfiguration);
  if (mIPControllerHolder) mIPControllerHolder->NewMixerConfiguration();
  if (mMIDISoftControlManager) mMIDISoftControlManager->NewMixerConfiguration();
  if (mRoomCombiner) mRoomCombiner->MixerConfigChanged(*mConfiguration);
  // Runs after the mixers, mapper and selectors have taken over the new configuration. The mix
  // channels and ways are new objects here and have had no refresh yet.
  RefreshSideChainSources();
}

// A later step than MixerConfigChanged: to be called once the stored settings are back in place,
// so the level controls can work from them and not from the state the rebuild left.
void cAudioCoreDM::CurrentSettingsRestoredAfterMixerConfigChanged() {
  for (sZoneStrip& zone : mZoneStrips)
    if (zone.mXOverLevels) zone.mXOverLevels->CurrentSettingsRestoredAfterZoneConfigChanged();
}

// The light counterpart of MixerConfigChanged: pairing changed but no channel is rebuilt here. The
// blocks themselves are exchanged in InputStereoChanged and ZoneStereoChanged.
void cAudioCoreDM::StereosChanged() {
  RefreshSideChainSources();
  if (mIPControllerHolder) mIPControllerHolder->NewMixerConfiguration();
  if (mMIDISoftControlManager) mMIDISoftControlManager->NewMixerConfiguration();
}

// Covers input channels, mix channels and crossover ways, since any of them may be absent and each
// is checked before use. Called after a rebuild and after a change of pairing.
void cAudioCoreDM::RefreshSideChainSources() {
  for (int i = 0; i < mNumberOfInputs; ++i)
    if (mInputStrips[i].mChannel) mInputStrips[i].mChannel->RefreshSideChainSources();
  // Slots from the zones in use up to the first unused mix hold no channel: the crossover
  // ways live in their zones' arrays and are refreshed from there.
  for (int k = 0; k < mNumberOfMixes; ++k)
    if (mZoneStrips[k].mMixChannel) mZoneStrips[k].mMixChannel->RefreshSideChainSources();
  for (sZoneStrip& zone : mZoneStrips)
    for (tOwned<cMixChannel>& way : zone.mXOverWays)
      if (way) way->RefreshSideChainSources();
}

// --- Stereo pairs

void cAudioCoreDM::InputStereoChanged(UBYTE pair) {
  // Joins or splits inputs 2 * pair and 2 * pair + 1. The new state is read from the
  // configuration, which must therefore be updated before this call.
  if (!mConfiguration) return;
  const UBYTE b = UBYTE(2 * pair);
  // Both inputs of the pair must exist. With 12 inputs, pair 5 gives inputs 10 and 11 and passes;
  // pair 6 gives 12 and 13 and is refused.
  if (b + 1 >= mNumberOfInputs) {
    ERR_TRACE("Input pair %d out of range", int(pair));
    return;
  }
  cSyscallLocker lock;
  const bool stereo = mConfiguration->IsInputPairStereo(pair);
  cChannelMapper* mapper = GetChannelMapper();
  if (stereo) {
    // Joining resets both channels, so the two sides start from the same state. Splitting has no
    // such reset.
    if (mInputStrips[b].mChannel) mInputStrips[b].mChannel->Reset();
    if (mInputStrips[b + 1].mChannel) mInputStrips[b + 1].mChannel->Reset();
    // The old blocks of both inputs go before new ones are made, and the cached handles are
    // dropped in between, so that building cannot pick up a handle to a destroyed block.
    DestroyInputIntermediates(b);
    DestroyInputIntermediates(UBYTE(b + 1));
    ForgetCachedHandles();
    // One call on the even input builds the blocks for the whole pair; the odd input gets none of
    // its own. The split branch makes one call for each input instead.
    CreateInputBlocks(b, true);
    LinkInputDattens(b, false);
    if (mapper) mapper->InputsStereoed(pair);
  } else {
    // Both sides are cleared here too, although the pair's blocks were created under the even
    // input; then each input gets its own mono blocks.
    DestroyInputIntermediates(b);
    DestroyInputIntermediates(UBYTE(b + 1));
    ForgetCachedHandles();
    CreateInputBlocks(b, false);
    CreateInputBlocks(UBYTE(b + 1), false);
    LinkInputDattens(b, true);
    if (mapper) mapper->InputsUnStereoed(pair);
  }
  // Set after the rebuild and, when joining, after Reset, so the reset cannot undo the new stereo
  // state.
  if (mInputStrips[b].mChannel) mInputStrips[b].mChannel->SetStereo(stereo);
  if (mInputStrips[b + 1].mChannel) mInputStrips[b + 1].mChannel->SetStereo(stereo);
  if (mMixerDriver) mMixerDriver->InputStereoChanged(pair);
  // An input pair belongs to no particular zone, so the selectors of all zones are told.
  for (sZoneStrip& zone : mZoneStrips)
    if (zone.mSourceSelector) zone.mSourceSelector->NewMixerConfiguration(*mConfiguration);
  if (mAutoMicMixer) mAutoMicMixer->NewInputStereo(pair, stereo);
}

void cAudioCoreDM::ZoneStereoChanged(UBYTE pair) {
  // The zone version of InputStereoChanged, with two additions: the pair may lie partly or wholly
  // beyond the zones in use, and its zones may have crossover ways.
  if (!mConfiguration) return;
  const UBYTE z = UBYTE(2 * pair);
  if (z + 1 >= mNumberOfMixes) {
    ERR_TRACE("Zone pair %d out of range", int(pair));
    return;
  }
  cSyscallLocker lock;
  const bool stereo = mConfiguration->IsZonePairStereo(pair);
  const UBYTE zones = mConfiguration->GetZonesInUse();
  // True when both zones of the pair are in use. With 5 zones in use, pair 2 is zones 4 and 5:
  // zone 4 is in use but zone 5 is not, so this is false.
  const bool inUse = z + 1 < zones;
  // Counted from the ways that exist now in the left zone. The rebuild further down asks the
  // configuration for its count instead.
  const UBYTE ways = UBYTE(mZoneStrips[z].mXOverWays.size());
  cChannelMapper* mapper = GetChannelMapper();
  if (stereo) {
    // As with inputs, joining brings both sides to a common starting point: mix channels,
    // crossover levels and the channels of the ways.
    if (mZoneStrips[z].mMixChannel) mZoneStrips[z].mMixChannel->Reset();
    if (mZoneStrips[z + 1].mMixChannel) mZoneStrips[z + 1].mMixChannel->Reset();
    if (mZoneStrips[z].mXOverLevels) mZoneStrips[z].mXOverLevels->LoadDefaults();
    if (mZoneStrips[z + 1].mXOverLevels) mZoneStrips[z + 1].mXOverLevels->LoadDefaults();
    if (ways > 0) {
      for (UBYTE w = 0; w < ways; ++w)
        if (cMixChannel* channel = GetXOverMixChannel(z, w)) channel->Reset();
      // The right zone's own count: with equal counts the same ways, never past its array.
      for (UBYTE w = 0; w < ways; ++w)
        if (cMixChannel* channel = GetXOverMixChannel(UBYTE(z + 1), w)) channel->Reset();
    }
    DestroyZoneIntermediates(z);
    DestroyZoneIntermediates(UBYTE(z + 1));
    ForgetCachedHandles();
    // A stereo block set needs both zones. If the right one is not in use, nothing is built here,
    // while the mapper is still told about the pair.
    if (inUse) CreateZoneBlocks(z, true);
    if (mapper) mapper->ZonesStereoed(pair, true);
  } else {
    DestroyZoneIntermediates(z);
    DestroyZoneIntermediates(UBYTE(z + 1));
    ForgetCachedHandles();
    // Each half is checked by itself: with 5 zones in use, splitting pair 2 builds zone 4 and
    // leaves zone 5 without blocks.
    if (z < zones) CreateZoneBlocks(z, false);
    if (z + 1 < zones) CreateZoneBlocks(UBYTE(z + 1), false);
    if (mapper) mapper->ZonesUnStereoed(pair, true);
  }
  if (mZoneStrips[z].mMixChannel) mZoneStrips[z].mMixChannel->SetStereo(stereo);
  if (mZoneStrips[z + 1].mMixChannel) mZoneStrips[z + 1].mMixChannel->SetStereo(stereo);
  if (mMixerDriver) mMixerDriver->ZoneStereoChanged(pair);
  if (mMixMixerDriver) mMixMixerDriver->ZoneStereoChanged(pair);
  if (mExpanderReturnMixerDriver) mExpanderReturnMixerDriver->ZoneStereoChanged(pair);
  // Crossover blocks are kept apart from the zone blocks and are exchanged in the same order:
  // destroy both sides, forget the handles, create.
  if (ways > 0 && z < zones) {
    DestroyXOverIntermediates(z);
    DestroyXOverIntermediates(UBYTE(z + 1));
    ForgetCachedHandles();
    // A joined pair gets its crossover blocks from this one call on the left zone. They are stereo
    // only if both zones are in use; otherwise the left zone is built as mono.
    CreateXOverIntermediatesForZone(z, mConfiguration->GetXOverWays(z), stereo && inUse);
    const UBYTE rightWays = mConfiguration->GetXOverWays(UBYTE(z + 1));
    // After a split the right zone needs its own mono set, with its own number of ways from the
    // configuration.
    if (!stereo && z + 1 < zones && rightWays > 0) CreateXOverIntermediatesForZone(UBYTE(z + 1), rightWays, false);
  }
  // From here on the dependants read the finished state: blocks, channels and mixers have already
  // changed over.
  if (mZoneStrips[z].mSourceSelector) mZoneStrips[z].mSourceSelector->NewMixerConfiguration(*mConfiguration);
  if (mZoneStrips[z + 1].mSourceSelector) mZoneStrips[z + 1].mSourceSelector->NewMixerConfiguration(*mConfiguration);
  if (mZoneStrips[z].mXOverLevels) mZoneStrips[z].mXOverLevels->ZoneStereoChanged(*mConfiguration);
  if (mZoneStrips[z + 1].mXOverLevels) mZoneStrips[z + 1].mXOverLevels->ZoneStereoChanged(*mConfiguration);
  if (mZoneStrips[z + 1].mAmbientNoiseCompensator) mZoneStrips[z + 1].mAmbientNoiseCompensator->ValidateSettings();
  if (mRoomCombiner) mRoomCombiner->MixerConfigChanged(*mConfiguration);
}

// --- Inserts

void cAudioCoreDM::AssignInputInsert1(UBYTE input, bool assign) {
  if (cInputChannel* channel = GetInputChannel(input)) channel->AssignInsert1(assign);
}

void cAudioCoreDM::AssignInputInsert2(UBYTE input, bool assign) {
  if (cInputChannel* channel = GetInputChannel(input)) channel->AssignInsert2(assign);
}

void cAudioCoreDM::AssignZoneInsert(UBYTE zone, bool assign) {
  // Requests for zones beyond those in use are dropped.
  if (!mConfiguration || zone >= mConfiguration->GetZonesInUse()) return;
  if (cMixChannel* channel = GetMixChannel(zone)) channel->AssignInsert(assign);
}

// --- Recall filters

void cAudioCoreDM::SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters) {
  // Hands each part of the filter set to the object that owns the settings concerned. Objects that
  // are absent are skipped, so their part of the filters has no effect.
  if (!mConfiguration) return;
  if (mMixerDriver) mMixerDriver->SetRecallFilters(filters);
  if (mMixMixerDriver) mMixMixerDriver->SetRecallFilters(filters);
  if (mExpanderReturnMixerDriver) mExpanderReturnMixerDriver->SetRecallFilters(filters);
  for (UBYTE i = 0; i < mNumberOfInputs;) {
    InputRecallFilterChanged(i, filters.mInputs[i]);
    // A stereo pair is handled in one step, because InputRecallFilterChanged also serves the odd
    // partner. If inputs 0 and 1 are stereo, i goes from 0 to 2 and mInputs[1] is not used.
    i = UBYTE(i + ((i % 2) == 0 && mConfiguration->IsInputStereo(i) ? 2 : 1));
  }
  const UBYTE zones = mConfiguration->GetZonesInUse();
  // Bounded by the size of the filter array as well as by the zones in use. Stereo pairs advance
  // by two, as for the inputs.
  for (UBYTE z = 0; z < zones && z < RECALL_FILTER_ZONES;) {
    MixRecallFilterChanged(z, filters.mZones[z]);
    z = UBYTE(z + ((z % 2) == 0 && mConfiguration->IsZoneStereo(z) ? 2 : 1));
  }
  if (mGroupNames)
    for (UBYTE g = 0; g < RECALL_FILTER_GROUPS; ++g) mGroupNames->SetChannelRecallFilter(g, filters.mGroups[g].mName);
  // Socket names have no filter of their own: they follow the channel mapper's, which is also
  // given to the mapper below.
  if (mSocketName) mSocketName->SetRecallFilter(filters.mChannelMapper);
  if (mUnitMicPreInputDriver)
    for (int k = 0; k < RECALL_FILTER_MIC_PRES; ++k)
      mUnitMicPreInputDriver->SetRecallFilter(UWORD(k), filters.mUnitMicPres[k].mFlag);
  // Spreads one list of flags over analogue and digital sockets. Flag 6 goes to analogue socket 6
  // and digital socket 3; flag 7 goes to analogue socket 7 alone. An even flag thus decides for a
  // digital socket too.
  auto socketFilters = [](cInputDriverBase* driver, const sIOSceneSafeRecallFilter* flags) {
    if (!driver) return;
    for (int k = 0; k < RECALL_FILTER_IO_SOCKETS; ++k) {
      driver->SetAnalogueInputRecallFilter(UWORD(k), flags[k].mFlag);
      if ((k % 2) == 0) driver->SetDigitalInputRecallFilter(UWORD(k / 2), flags[k].mFlag);
    }
  };
  socketFilters(mExpansionPortDriver.get(), filters.mOrvixIO);
  socketFilters(mPortBTerrixDriver.get(), filters.mPortBIO);
  if (mIPControllerHolder) {
    mIPControllerHolder->SetRecallFilters(filters.mIPControllers);
    for (UBYTE g = 0; g < cIPCtlrManagerHolderBase::GPIO_CONTROLLERS; ++g)
      mIPControllerHolder->SetRecallFilters(g, filters.mGPIOControllers[g]);
  }
  if (cChannelMapper* mapper = GetChannelMapper()) {
    mapper->SetRecallFilter(filters.mChannelMapper);
    mapper->SetOutputPolarityRecallFilter(filters.mOther.mOutputPolarity);
  }
  for (int z = 0; z < AMBIENT_NOISE_COMPENSATORS; ++z)
    if (mZoneStrips[z].mAmbientNoiseCompensator)
      mZoneStrips[z].mAmbientNoiseCompensator->SetRecallFilter(filters.mANC.mZones[z]);
  if (mAutoMicMixer) mAutoMicMixer->SetRecallFilter(filters.mOther.mAutoMicMixer);
  if (mPortBManager) mPortBManager->SetRecallFilter(filters.mOther.mPortB);
  // The pointer is loaded once into a local, so the check and both loops use the same controller
  // even if the member changes meanwhile.
  cAECController* aec = mAECController.load();
  // The AEC filters apply only if the module is of the AEC type and its controller exists.
  if (mExpansionModuleId == AEC_EXPANSION_MODULE && aec) {
    for (UBYTE c = 0; c < cAECController::AEC_CHANNELS; ++c)
      aec->SetAECRecallFilter(c, filters.mExpanderAEC.mChannels[c]);
    for (UBYTE c = 0; c < cAECController::FBA_CHANNELS; ++c)
      aec->SetFBARecallFilter(c, filters.mExpanderFBA.mChannels[c]);
  }
  if (mRoomCombiner) {
    mRoomCombiner->SetRecallFilter(filters.mOther.mRoomCombiner);
    mRoomCombiner->SetDividersRecallFilter(filters.mOther.mRoomDividers);
  }
}

void cAudioCoreDM::InputRecallFilterChanged(UBYTE input, const sInputSceneSafeRecallFilter& filter) {
  if (input >= mNumberOfInputs || !mConfiguration) return;
  // Called with the even input of a stereo pair, the filter goes to both sides: input 4 covers 4
  // and 5. Called with the odd input, it goes to that one alone.
  const bool pairFirst = (input % 2) == 0 && mConfiguration->IsInputStereo(input) && input + 1 < mNumberOfInputs;
  for (UBYTE i = input; i <= input + (pairFirst ? 1 : 0); ++i) {
    if (mInputStrips[i].mChannel) mInputStrips[i].mChannel->RecallFilterChanged(filter);
    if (mInputNames) mInputNames->SetChannelRecallFilter(i, filter.mName);
  }
}

void cAudioCoreDM::MixRecallFilterChanged(UBYTE zone, const sMixSceneSafeRecallFilter& filter) {
  if (zone >= mNumberOfMixes || !mConfiguration) return;
  // Same pairing rule as for inputs: the even zone of a stereo pair passes its filter on to the
  // odd one.
  const bool pairFirst = (zone % 2) == 0 && mConfiguration->IsZoneStereo(zone) && zone + 1 < mNumberOfMixes;
  for (UBYTE z = zone; z <= zone + (pairFirst ? 1 : 0); ++z) {
    if (mZoneStrips[z].mSourceSelector) mZoneStrips[z].mSourceSelector->SetSceneSafe(filter.mSourceSelect ? 1 : 0);
    if (mZoneStrips[z].mMixChannel) mZoneStrips[z].mMixChannel->RecallFilterChanged(filter);
    // The level control of the partner zone is left out: only the zone named in the call gets the
    // crossover filter here, unlike the channels of the ways below, which are set on both sides.
    if (z == zone && mZoneStrips[z].mXOverLevels) mZoneStrips[z].mXOverLevels->SetRecallFilter(filter.mCrossover);
    if (mZoneNames) mZoneNames->SetChannelRecallFilter(z, filter.mName);
  }
  // The left zone's number of ways drives the loop for both sides; a partner way that has no
  // channel is skipped.
  const UBYTE ways = UBYTE(mZoneStrips[zone].mXOverWays.size());
  for (UBYTE w = 0; w < ways; ++w) {
    if (cMixChannel* channel = GetXOverMixChannel(zone, w)) channel->XOverRecallFilterChanged(filter.mCrossover);
    if (pairFirst)
      if (cMixChannel* channel = GetXOverMixChannel(UBYTE(zone + 1), w))
        channel->XOverRecallFilterChanged(filter.mCrossover);
  }
}

// --- MIDI

void cAudioCoreDM::MIDINewSourceSelectorSource(UBYTE zone, UBYTE source) {
  if (cSourceSelectorController* selector = GetSourceSelector(zone)) selector->MIDISetSource(source);
}

void cAudioCoreDM::MIDIGetSourceSelectorSource(UBYTE zone) {
  if (cSourceSelectorController* selector = GetSourceSelector(zone)) selector->MIDIGetSourceSelectorSettings();
}

// Finds the preamplifier behind an input: the mapper names the source patched to it, the source
// type selects the driver and the source number becomes the socket. Returns null if the input is
// out of range, its source has no preamplifier or the driver is absent. The socket counts only
// with a driver that is not null.
cInputDriverBase* cAudioCoreDM::MicPreDriverFor(UBYTE input, UWORD& socket) const {
  cChannelMapper* mapper = GetChannelMapper();
  if (!mapper || input >= mNumberOfInputs) return nullptr;
  const sAudioSource source = mapper->GetInputChannelSource(input);
  socket = source.mSourceNumber;
  switch (source.mSourceType) {
    case AUDIO_SOURCE_UNIT_ANALOGUE: return mUnitMicPreInputDriver;
    case AUDIO_SOURCE_PORT_B:
      return mPortBTerrixDriver.get();
    case AUDIO_SOURCE_EXPANSION_PORT:
      return mExpansionPortDriver.get();
    default: return nullptr;
  }
}

// MIDI addresses an input, but the gain belongs to the socket patched to it, so other inputs fed
// by the same socket change with it.
void cAudioCoreDM::MIDIInputMicPreGain(UBYTE input, SWORD gain) {
  UWORD socket = 0;
  if (cInputDriverBase* driver = MicPreDriverFor(input, socket)) driver->MIDISetGain(socket, GAIN(gain));
}

void cAudioCoreDM::MIDIInputMicPrePad(UBYTE input, bool on) {
  UWORD socket = 0;
  if (cInputDriverBase* driver = MicPreDriverFor(input, socket)) driver->MIDISetPad(socket, on);
}

void cAudioCoreDM::MIDIInputMicPrePP(UBYTE input, bool on) {
  UWORD socket = 0;
  if (cInputDriverBase* driver = MicPreDriverFor(input, socket)) driver->MIDISetPhPwr(socket, on);
}

// The reply carries the input number, not the socket. An input without a preamplifier gets no
// reply.
void cAudioCoreDM::MIDIGetMicPreGain(UBYTE input) {
  UWORD socket = 0;
  cInputDriverBase* driver = MicPreDriverFor(input, socket);
  if (driver && mUnitMIDIManager) mUnitMIDIManager->SendMicPreGain(input, driver->MIDIGetGain(socket));
}

void cAudioCoreDM::MIDIGetMicPrePad(UBYTE input) {
  UWORD socket = 0;
  cInputDriverBase* driver = MicPreDriverFor(input, socket);
  if (driver && mUnitMIDIManager) mUnitMIDIManager->SendMicPrePad(input, driver->MIDIGetPad(socket));
}

void cAudioCoreDM::MIDIGetMicPrePP(UBYTE input) {
  UWORD socket = 0;
  cInputDriverBase* driver = MicPreDriverFor(input, socket);
  if (driver && mUnitMIDIManager) mUnitMIDIManager->SendMicPrePP(input, driver->MIDIGetPhantomPower(socket));
}

// The reverse of MicPreDriverFor: goes from a socket to the inputs it feeds. One socket may feed
// several, so if inputs 0 and 7 both use it, two messages go out; if none does, nothing is sent.
void cAudioCoreDM::NewMicPreGain(eAudioSourceType type, UWORD socket, SWORD gain) {
  cChannelMapper* mapper = GetChannelMapper();
  if (!mapper || !mUnitMIDIManager) return;
  for (UBYTE i = 0; i < mNumberOfInputs; ++i) {
    const sAudioSource source = mapper->GetInputChannelSource(i);
    // Type and number must both match, since socket numbers repeat between source types.
    if (source.mSourceType == type && source.mSourceNumber == socket) mUnitMIDIManager->SendMicPreGain(i, gain);
  }
}

// Same search as NewMicPreGain, for the pad.
void cAudioCoreDM::NewMicPrePad(eAudioSourceType type, UWORD socket, bool on) {
  cChannelMapper* mapper = GetChannelMapper();
  if (!mapper || !mUnitMIDIManager) return;
  for (UBYTE i = 0; i < mNumberOfInputs; ++i) {
    const sAudioSource source = mapper->GetInputChannelSource(i);
    if (source.mSourceType == type && source.mSourceNumber == socket) mUnitMIDIManager->SendMicPrePad(i, on);
  }
}

// Same search as NewMicPreGain, for phantom power.
void cAudioCoreDM::NewMicPrePP(eAudioSourceType type, UWORD socket, bool on) {
  cChannelMapper* mapper = GetChannelMapper();
  if (!mapper || !mUnitMIDIManager) return;
  for (UBYTE i = 0; i < mNumberOfInputs; ++i) {
    const sAudioSource source = mapper->GetInputChannelSource(i);
    if (source.mSourceType == type && source.mSourceNumber == socket) mUnitMIDIManager->SendMicPrePP(i, on);
  }
}

void cAudioCoreDM::MIDIInputTrim(UBYTE input, UWORD trim) {
  if (cInputChannel* channel = GetInputChannel(input)) channel->MIDITrim(trim);
}

void cAudioCoreDM::MIDISendInputTrim(UBYTE input) {
  const cInputChannel* channel = input < mNumberOfInputs ? mInputStrips[input].mChannel.get() : nullptr;
  // A missing channel still produces a message, with a fixed substitute value in place of its
  // trim.
  const UWORD trim = channel ? channel->GetTrim() : TRIM_OF_MISSING_CHANNEL;
  if (mUnitMIDIManager) mUnitMIDIManager->SendInputTrim(input, trim);
}

// --- Names and colours

const char* cAudioCoreDM::GetInputChannelName(UBYTE input) const {
  // Callers must expect null: it is returned when the input is out of range or there is no name
  // manager.
  return (mInputNames && input < mNumberOfInputs) ? mInputNames->GetChannelName(input) : nullptr;
}

const char* cAudioCoreDM::GetZoneChannelName(UBYTE zone) const {
  // Two limits apply, the zones in use and the zones that can have a name. A zone beyond either
  // gives null.
  return (mZoneNames && mConfiguration && zone < mConfiguration->GetZonesInUse() && zone < NAMED_ZONES)
             ? mZoneNames->GetChannelName(zone)
             : nullptr;
}

const char* cAudioCoreDM::GetControlGroupChannelName(UBYTE group) const {
  return (mGroupNames && group < NAMED_GROUPS) ? mGroupNames->GetChannelName(group) : nullptr;
}

UBYTE cAudioCoreDM::GetInputChannelColour(UBYTE input) const {
  // 0 is returned when there is no colour to read, so callers cannot tell that case from a stored
  // colour of 0.
  return (mInputNames && input < mNumberOfInputs) ? mInputNames->GetChannelColour(input) : 0;
}

UBYTE cAudioCoreDM::GetZoneChannelColour(UBYTE zone) const {
  // Same limits as GetZoneChannelName, so a zone without a name here has colour 0.
  return (mZoneNames && mConfiguration && zone < mConfiguration->GetZonesInUse() && zone < NAMED_ZONES)
             ? mZoneNames->GetChannelColour(zone)
             : 0;
}

UBYTE cAudioCoreDM::GetControlGroupChannelColour(UBYTE group) const {
  return (mGroupNames && group < NAMED_GROUPS) ? mGroupNames->GetChannelColour(group) : 0;
}

void cAudioCoreDM::ResetFBAChannel(UBYTE channel) {
  // Loaded once, so the pointer tested is the pointer used. Without a controller the request is
  // dropped.
  if (cAECController* aec = mAECController.load()) aec->ResetFBAChannel(channel);
}
