/*
 * Builds, ticks and tears down the object graph of a mixing unit's audio engine.
 * CreateFamilyObjects must run before the body of CreateAudioCoreObjects, because the mixers and
 * channels made there take the driver pointers it fetches. Initialise then adds the objects that
 * need a finished graph, such as the MIDI managers. Channels work on one mixer channel each, while
 * the processing intermediates are given DSP objects by name and cover a whole stereo pair from
 * its left slot. The zone side can be rebuilt in place, which relies on the storage cursor noted
 * during the build. Ticks and teardown share one mutex.
 */
#include "AudioCoreDM.h"

#include <QMutexLocker>
#include <cstdio>
#include <cstring>

#include "Board/UnitBoard.h"
#include "Channels/InputChannel.h"
#include "Channels/MixChannel.h"
#include "DSP/FDSPDriver.h"
#include "DSP/FPGAInputProc.h"
#include "DSP/FPGAMixProc.h"
#include "DSP/FPGAMixer.h"
#include "DSP/FPGAMonitorProc.h"
#include "DirectOutputs/DirectOutput.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "InputStages/ZerodBInput.h"
#include "Inserts/Insert.h"
#include "MIDI/MIDISoftControlManager.h"
#include "MIDI/UnitMIDIManager.h"
#include "Metering/MeteringSources.h"
#include "Metering/UnitMeteringRepeater.h"
#include "UnitSceneSafesOrRecallFilter.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Mixers/ExpanderReturnMixer.h"
#include "Mixers/MixMixer.h"
#include "Mixers/Mixer.h"
#include "Monitor/MonitorManager.h"
#include "NameColour/NameColourManager.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/AllPassEqIntermediate.h"
#include "ProcessingBlocks/AmbientNoiseCompensator.h"
#include "ProcessingBlocks/AutoMicMixer.h"
#include "ProcessingBlocks/CompressorIntermediate.h"
#include "ProcessingBlocks/DelayIntermediate.h"
#include "ProcessingBlocks/DelaySettings.h"
#include "ProcessingBlocks/GateIntermediate.h"
#include "ProcessingBlocks/GraphicEqIntermediate.h"
#include "ProcessingBlocks/LimiterIntermediate.h"
#include "ProcessingBlocks/MultiPriorityDucker.h"
#include "ProcessingBlocks/ParametricEqIntermediate.h"
#include "ProcessingBlocks/RoomCombiner.h"
#include "ProcessingBlocks/SideChainPEQIntermediate.h"
#include "ProcessingBlocks/SignalGenerator.h"
#include "ProcessingBlocks/SideChainSelect.h"
#include "ProcessingBlocks/StereoImage.h"
#include "ProcessingBlocks/XOverIntermediate.h"
#include "ProcessingBlocks/XOverLevelControl.h"
#include "SourceSelector/SourceSelectorController.h"
#include "Expansion/AECController.h"
#include "StandIns/BlockServiceStandIns.h"
#include "IPControllers/IPCtlrManagerHolder.h"
#include "StandIns/IntermediateStandIns.h"
#include "PortBPlus/PortBPlus.h"
#include "PortBPlus/PortBTerrixDriver.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "ObjectNames.h"

namespace {
// A printf-style object name.
struct sName {
  // Formats into a fixed buffer, so a name longer than MAX_OBJECT_PATH_LENGTH is cut there and
  // still terminated. For example, "Ambient Noise Compensator %02d" with 1 gives "Ambient Noise
  // Compensator 01".
  template <class... T>
  explicit sName(const char* format, T... values) {
    std::snprintf(mText, sizeof(mText), format, values...);
  }
  // The pointer refers to this object's own buffer. A temporary sName passed as an argument lives
  // until the end of the full expression, which covers the constructor call it is used in but
  // nothing after it.
  operator const char*() const { return mText; }
  char mText[MAX_OBJECT_PATH_LENGTH + 1];
};

// The name of the right channel's DSP object of a stereo pair; none for a mono channel.
struct sPartnerName {
  // For a mono channel the buffer stays unwritten, so the text may only be read through the
  // conversion below, which then yields null.
  sPartnerName(bool stereo, const char* format, int number) : mStereo(stereo) {
    if (mStereo) std::snprintf(mText, sizeof(mText), format, number);
  }
  operator const char*() const { return mStereo ? mText : nullptr; }
  bool mStereo;
  char mText[MAX_OBJECT_PATH_LENGTH + 1];
};

// Fixed arguments of every parametric EQ intermediate.
const UBYTE PEQ_BANDS = 8;
const UBYTE SIDE_CHAIN_FILTER_BANDS = 2;
const double PEQ_GAIN_SCALE = 1.0;
const double PEQ_RATE = 96000.0;
// Reciprocal of PEQ_RATE but written out on its own, so the two have to be changed together.
const double PEQ_PERIOD = 1.0 / 96000.0;
const ULONG PEQ_SCALE = 0x10000000;

// Consecutive parameters tied between the attenuators of a pair, counted from PARAMETER_BASE: base
// + 0 to base + 3.
const VX_NET_DATA_SCALE DATTEN_LINKED_PARAMETERS = 4;
}  // namespace

// --- The blocks of a strip

std::array<cNetObject*, cAudioCoreDM::sInputBlocks::COUNT> cAudioCoreDM::sInputBlocks::All() const {
  // The position in this list is the index callers of GetInputIntermediates see. A new member
  // needs COUNT raised as well; if only COUNT grows, the last entry is silently null. The pointers
  // are borrowed and end with the next Clear.
  return {mStereoImage.get(),
          mGateSideChainFilter.get(),
          mGate.get(),
          mInsert1.get(),
          mInsert2.get(),
          mParametricEQ.get(),
          mCompressor.get(),
          mGateSideChainSelect.get(),
          mCompressorSideChainSelect.get(),
          mDelay.get()};
}

// Member-wise assignment runs in member order: each block goes in that order.
void cAudioCoreDM::sInputBlocks::Clear() { *this = sInputBlocks(); }

// Same contract as the input list: the order is that of the members, and GetZoneIntermediates
// exposes it as indexes 0 to 8.
std::array<cNetObject*, cAudioCoreDM::sZoneBlocks::COUNT> cAudioCoreDM::sZoneBlocks::All() const {
  return {mParametricEQ.get(),    mSecondParametricEQ.get(),
          mGraphicEQ.get(),       mCompressor.get(),
          mSideChainSelect.get(), mInsert.get(),
          mDelay.get(),           mLimiter.get(),
          mAllPass.get()};
}

void cAudioCoreDM::sZoneBlocks::Clear() { *this = sZoneBlocks(); }

// The position here is the kind number GetXOverWayIntermediate takes, so reordering the list
// changes what a caller asking for kind 2, the delay, receives.
std::array<cNetObject*, cAudioCoreDM::sXOverBlocks::sWay::COUNT> cAudioCoreDM::sXOverBlocks::sWay::All() const {
  return {mParametricEQ.get(), mGraphicEQ.get(), mDelay.get(), mLimiter.get(), mAllPass.get()};
}

void cAudioCoreDM::sXOverBlocks::Clear() { *this = sXOverBlocks(); }

void cAudioCoreDM::sZoneStrip::ClearXOverWays() {
  // Each channel is reset by hand because the standard library does not promise the order in which
  // vector::clear destroys its elements.
  for (tOwned<cMixChannel>& way : mXOverWays) way.reset();
  // Leaves the size at zero, so that GetXOverMixChannel finds no ways and the next emplace_back
  // lands on way 0 again.
  mXOverWays.clear();
}

// --- Construction

cAudioCoreDM::cAudioCoreDM()
    : mSPIMaster(nullptr),
      mHWGPIODriver(nullptr),
      mConfiguration(nullptr),
      mStorage(nullptr),
      mUnitMicPreInputDriver(nullptr) {}

// Only stores the borrowed collaborators. The channel counts are still zero here, and the graph
// waits for Initialise.
cAudioCoreDM::cAudioCoreDM(cSPIMasterBase* spi, cHWGPIODriverBase* gpio, cNonVolatileStorageManager& storage,
                           cMixerConfigurationBase& configuration, cUnitMicPreInputDriver* micPre)
    : mSPIMaster(spi),
      mHWGPIODriver(gpio),
      mConfiguration(&configuration),
      mStorage(&storage),
      mUnitMicPreInputDriver(micPre) {
  // The one graph object made at construction, so it exists before Initialise has run.
  mZerodBInput.reset(new cZerodBInput(cZerodBInput::OBJECT_NAME));
}

cAudioCoreDM::~cAudioCoreDM() {
  {
    // No tick runs from here on.
    QMutexLocker locker(&mTickLock);
    // Taking the lock waits out a tick already in progress. A tick that gets the lock afterwards
    // sees the flag and returns before it reaches a driver.
    mTicksEnabled = false;
  }
  // In this order, which is observable; the board's drivers stay with the board.
  cSyscallLocker lock;
  mMIDISoftControlManager.reset();
  mUnitMIDIManager.reset();
  for (sZoneStrip& zone : mZoneStrips) zone.mAmbientNoiseCompensator.reset();
  // The room combiner was given the three mixer drivers as plain pointers, so it goes before them.
  mRoomCombiner.reset();
  for (sZoneStrip& zone : mZoneStrips) zone.mXOverLevels.reset();
  // Goes before the metering driver and the input processor, both of which it was given as
  // pointers.
  mAutoMicMixer.reset();
  // Intermediates go before the channels of the same side. DestroyAllZoneSide keeps the same rule
  // for the zones.
  for (sInputStrip& input : mInputStrips) input.mBlocks.Clear();
  DestroyAllZoneSide();
  mDirectOutputGlobal.reset();
  for (sInputStrip& input : mInputStrips) input.mChannel.reset();
  mDelaySettings.reset();
  mMeteringDriver.reset();
  mMonitorManagerDriver.reset();
  mChannelMapperDriver.reset();
  for (tOwned<cSignalGeneratorDriver>& generator : mSignalGenerators) generator.reset();
  mExpanderReturnMixerDriver.reset();
  mMixMixerDriver.reset();
  mMixerDriver.reset();
  mDucker.reset();
  // The FPGA objects go only after the mixers, channels, signal generators and monitor manager
  // that were built with pointers to them.
  mFPGAMixProcManager.reset();
  mFPGAInputProc.reset();
  mFPGAMixer.reset();
  mFPGAMonitorProc.reset();
  // Reverse of the build order: this driver was given the manager and the socket type, and the
  // manager was given the socket type.
  mPortBTerrixDriver.reset();
  mPortBManager.reset();
  mPortBSocketType.reset();
  mExpansionPortDriver.reset();
  for (sZoneStrip& zone : mZoneStrips) zone.mSourceSelector.reset();
  mMeteringRepeater.reset();
  mIPControllerHolder.reset();
  mInputNames.reset();
  mZoneNames.reset();
  mGroupNames.reset();
  mSocketName.reset();
  // Cleared before the owner lets go, so a reader that loads the pointer from now on gets null and
  // not the address of a destroyed controller.
  mAECController.store(nullptr);
  mAECControllerOwner.reset();
  mZerodBInput.reset();
}

// Null until CreateFamilyObjects has made the mapper driver, so callers have to allow for a
// missing mapper.
cChannelMapper* cAudioCoreDM::GetChannelMapper() const {
  return mChannelMapperDriver ? mChannelMapperDriver->GetChannelMapper() : nullptr;
}

cUnitMIDIManager* cAudioCoreDM::GetUnitMIDIManager() const { return mUnitMIDIManager.get(); }

// Does nothing while there is no system builder.
void cAudioCoreDM::ForgetCachedHandles() {
  if (cSystemBuilder* builder = gSystemBuilder) builder->ClearObjectCache(INVALID_CONNECTION_ID);
}

// --- The graph

void cAudioCoreDM::CreateAudioCoreObjects(cEthernetSwitchSetup* setup) {
  // An object made with the default constructor has neither storage nor configuration and
  // therefore builds no graph. The build steps called below dereference both without checking
  // again.
  if (!mStorage || !mConfiguration) return;
  cNonVolatileStorageManager& storage = *mStorage;
  cMixerConfigurationBase& configuration = *mConfiguration;
  cChannelMapper* mapper = GetChannelMapper();
  // The strip arrays hold MAX_CHANNELS entries, so larger counts are cut: 80 inputs become 64.
  const UBYTE n = mNumberOfInputs > MAX_CHANNELS ? UBYTE(MAX_CHANNELS) : mNumberOfInputs;
  const UBYTE m = mNumberOfMixes > MAX_CHANNELS ? UBYTE(MAX_CHANNELS) : mNumberOfMixes;
  // The limited counts are written back because the creation steps below and later rebuilds use
  // the members, not these locals.
  mNumberOfInputs = n;
  mNumberOfMixes = m;

  // Comes first because the port manager on the next line takes a pointer to it.
  mPortBSocketType.reset(new cPortBSocketType(cPortBSocketType::OBJECT_NAME));
  mPortBManager.reset(new cPortBPlusManager(mHWGPIODriver, mSPIMaster, SPI_CS_5, SPI_CS_6, SPI_CS_7,
                                            mPortBSocketType.get(), setup));
  // A failing port is only traced. The build goes on, and the manager stays in place for the steps
  // that use it later.
  if (const ULONG failure = mPortBManager->GetHardwareFailure()) NOTIF_TRACE("I/O Port H/W failed = %d", int(failure));
  // Both presence flags are known only now: the port's comes from the manager just made, and the
  // expander's needs SetExpansionModule to have been called before.
  if (mLinkStatusDriver) {
    mLinkStatusDriver->SetPortBPresence(mPortBManager->GetBackplaneBit() != 0);
    mLinkStatusDriver->SetExpanderPresence(mExpansionModuleId != NO_EXPANSION_MODULE);
  }

  mInputNames.reset(new cNameColourManager("Input Channel Name Colour Manager", NAMED_INPUTS, 2, "Input ", storage, 1));
  mZoneNames.reset(new cNameColourManager("Zone Channel Name Colour Manager", NAMED_ZONES, 4, "Zone ", storage, 1));
  mGroupNames.reset(new cNameColourManager("Group Channel Name Colour Manager", NAMED_GROUPS, 1, "Group ", storage, 1));
  mSocketName.reset(new cSocketName(cSocketName::OBJECT_NAME, storage));

  // These four wrap the board's DSP driver and must exist before the mixers, generators and
  // channels below, which receive them as raw pointers.
  mFPGAMixer.reset(new cFPGAMixer(mFDSPDriver, n, m));
  mFPGAInputProc.reset(new cFPGAInputProc(mFDSPDriver));
  mFPGAMixProcManager.reset(new cFPGAMixProcManager(mFDSPDriver));
  mFPGAMonitorProc.reset(new cFPGAMonitorProc(mFDSPDriver));
  mMonitorManagerDriver.reset(new cMonitorManagerDriver(storage, mFPGAInputProc.get(), mFPGAMixProcManager.get(),
                                                        nullptr, mFPGAMonitorProc.get(), mapper));
  mDucker.reset(new cMultiPriorityDucker(cMultiPriorityDucker::OBJECT_NAME, storage, configuration,
                                                mUnitType, n, m));
  // GetFPGAMixProc2 is called on the manager made above, so that line cannot move below this one.
  mMixerDriver.reset(new cMixerDriver(storage, mFPGAMixer.get(), mFPGAMixProcManager->GetFPGAMixProc2(), configuration,
                                      n, m, mDucker.get()));
  mMixMixerDriver.reset(new cMixMixerDriver(storage, mFPGAMixer.get(), configuration, m, mDucker.get()));
  mExpanderReturnMixerDriver.reset(new cExpanderReturnMixerDriver(storage, mFPGAMixer.get(), configuration, m));
  // Mixers and ducker refer to each other. The mixers take the ducker when constructed, so it has
  // to be built first and can learn about them only here.
  mDucker->SetMixers(mMixerDriver->GetMixer(), mMixMixerDriver->GetMixMixer());

  for (int g = 0; g < SIGNAL_GENERATORS; ++g)
    mSignalGenerators[g].reset(new cSignalGeneratorDriver(mFPGAMonitorProc.get(), storage, UBYTE(g)));
  cRTAControl::InitaliseRTA(mFPGAMonitorProc.get());
  mDelaySettings.reset(new cDelaySettings(storage));

  mMeteringRepeater.reset(new cUnitMeteringRepeater(cUnitMeteringRepeater::OBJECT_NAME, "", storage, n, m));
  mMeteringRepeater->CreateAssignments(nObjectNames::METERING_SOURCES, 0, false);
  mIPControllerHolder.reset(new cIPCtlrManagerHolderBase(cIPCtlrManagerHolderBase::OBJECT_NAME, storage,
                                                                configuration, mUnitType));
  // Object names count from 1 and indexes from 0 throughout: slot 0 is formatted with the number
  // 1.
  for (int z = 0; z < m; ++z)
    mZoneStrips[z].mSourceSelector.reset(
        new cSourceSelectorController(sName(nObjectNames::SOURCE_SELECT_CONTROLLER, z + 1), storage, UBYTE(z), configuration));
  // Every input gets its own channel, even the right one of a stereo pair. Only the intermediates
  // are shared by a pair.
  for (int i = 0; i < n; ++i)
    mInputStrips[i].mChannel.reset(new cInputChannel(this, UBYTE(i), storage, configuration.IsInputStereo(UBYTE(i)),
                                                     mFPGAInputProc.get(), mFPGADelayUnit, mapper));
  mDirectOutputGlobal.reset(new cDirectOutputGlobal(storage, n));
  CreateInputIntermediates();

  // Marks where the mix channels' storage begins. Between here and the end mark below, only
  // CreateZoneMixChannels and CreateXOverAndUnusedMixChannels use the storage manager; the
  // intermediates are not given it. RecreateMixChannelsandIntermediates relies on this, so a new
  // object that needs storage must not be created in between.
  mStorageRewindPoint = storage.GetNextFreeAddress();
  CreateZoneMixChannels(false);
  CreateZoneIntermediates();
  CreateXOverAndUnusedMixChannels(false);
  // Both marks start equal. A rebuild moves only mZoneSideStorageEnd, so the two can be compared
  // afterwards.
  mZoneSideStorageEndAtBuild = mZoneSideStorageEnd = storage.GetNextFreeAddress();
  CreateXOverIntermediates();

  // One level control is made for each mix slot, whether or not a crossover is configured there,
  // so a rebuild of the zone side need not touch them.
  for (int z = 0; z < m; ++z)
    mZoneStrips[z].mXOverLevels.reset(
        new cXOverLevelControl(sName(nObjectNames::ZONE_XOVER_LEVELS, z + 1), storage, configuration, UBYTE(z)));
  if (mapper) mapper->SetInsertAssignments();
  // Takes the port manager and the socket type as pointers, so both must already exist.
  mPortBTerrixDriver.reset(new cPortBPlusTerrixDriver(
      mSPIMaster, SPI_CS_7, storage, mapper, this, 0, "Port B Plus Terrix Option Card",
      nObjectNames::PORT_B_ANALOGUE_INPUT, nObjectNames::PORT_B_DIGITAL_INPUT, "Port B Digital Output, Number %02d",
      mPortBManager.get(), mPortBSocketType.get()));
  mAutoMicMixer.reset(new cAutoMicMixer(storage, configuration, mFPGAInputProc.get(), n, mMeteringDriver.get()));
  // Created after all three mixer drivers, whose pointers it is given.
  mRoomCombiner.reset(new cRoomCombinerController(cRoomCombinerController::OBJECT_NAME, storage, configuration,
                                                  mMixerDriver.get(), mMixMixerDriver.get(),
                                                  mExpanderReturnMixerDriver.get()));
}

void cAudioCoreDM::Initialise(cEthernetSwitchSetup* setup, cPlaybackManager* playback) {
  // This is a virtual call, so a hardware family's override runs and can make its drivers before
  // the base build.
  CreateAudioCoreObjects(setup);
  // Repeats the check inside the build, because the code below dereferences both pointers.
  if (!mStorage || !mConfiguration) return;
  // Held in a member and not in a local because the filter is handed out by reference and has to
  // outlive this call. It can be applied only now that the objects receiving it exist.
  mStartupSafes.reset(new cUnitSceneSafesOrRecallFilter());
  mStartupSafes->Clear();
  SetRecallFilters(*mStartupSafes);
  // Built before the MIDI manager, which takes a pointer to it.
  mMIDISoftControlManager.reset(
      new cMIDISoftControlManager(cMIDISoftControlManager::OBJECT_NAME, *mStorage, *mConfiguration));
  mUnitMIDIManager.reset(new cUnitMIDIManager(
      cUnitMIDIManager::OBJECT_NAME, mMixerDriver ? mMixerDriver->GetMixer() : nullptr,
      mMixMixerDriver ? mMixMixerDriver->GetMixMixer() : nullptr, playback, mRoomCombiner.get(),
      mMIDISoftControlManager.get(), *mConfiguration, this, mNumberOfInputs));
  // The selectors were built before the MIDI manager existed and so get it afterwards. Strips
  // beyond the number of mixes have no selector and are skipped.
  for (sZoneStrip& zone : mZoneStrips)
    if (zone.mSourceSelector) zone.mSourceSelector->SetUnitMIDIManager(mUnitMIDIManager.get());
  // Runs over all 64 strips whatever the number of mixes: a unit with 16 mixes still gets 64
  // compensators.
  for (int z = 0; z < AMBIENT_NOISE_COMPENSATORS; ++z)
    mZoneStrips[z].mAmbientNoiseCompensator.reset(new cAmbientNoiseCompensator(
        sName("Ambient Noise Compensator %02d", z + 1), *mStorage, UBYTE(z), *mConfiguration));
}

// Passes the call on to the port manager, and does nothing if the graph has not been built yet.
void cAudioCoreDM::CreateNetObjects(cNonVolatileStorageManager& storage) {
  if (mPortBManager) mPortBManager->CreateNetObjects(storage);
}

void cAudioCoreDM::CreateExpansionModuleObjects() {
  // Acts only for the AEC module and only once: a second call finds the pointer set and returns.
  if (mExpansionModuleId != AEC_EXPANSION_MODULE || mAECController.load() || !mStorage) return;
  mAECControllerOwner.reset(new cAECController(mSPIMaster, *mStorage, "AEC Controller", mExpansionModuleMode));
  // The controller is constructed before the lock is taken, so ticks do not wait for its
  // constructor. The lock covers just the publishing, so no tick runs between the pointer being
  // set and the metering driver learning of it.
  QMutexLocker locker(&mTickLock);
  mAECController.store(mAECControllerOwner.get());
  if (mMeteringDriver) mMeteringDriver->SetAECController(mAECControllerOwner.get());
}

void cAudioCoreDM::TickEvent() {
  // Held for the whole tick, so the destructor and CreateExpansionModuleObjects may have to wait
  // until every driver below has been served.
  QMutexLocker locker(&mTickLock);
  if (!mTicksEnabled) return;
  // Each driver is tested because which of them exist depends on the hardware family and on how
  // far the build has come.
  if (mFDSPDriver) mFDSPDriver->TickEvent();
  if (mMeteringDriver) mMeteringDriver->TickEvent();
  if (mAutoMicMixer) mAutoMicMixer->TickEvent();
  if (mChannelMapperDriver) mChannelMapperDriver->TickEvent();
  if (mUnitMicPreInputDriver) mUnitMicPreInputDriver->TickEvent();
  if (mPortBManager) mPortBManager->TickEvent();
  if (mPortBTerrixDriver) mPortBTerrixDriver->TickEvent();
  // The built-in expansion port exists on the 64-channel hardware only; it polls itself
  // through its family's driver.
  if (cAECController* aec = mAECController.load()) aec->TickEvent();
  if (mLinkStatusDriver) mLinkStatusDriver->TickEvent();
}

// --- Input side

void cAudioCoreDM::CreateInputIntermediates() {
  const UBYTE n = mNumberOfInputs;
  for (UBYTE i = 0; i < n;) {
    // A pair needs the stereo flag, an even index and a partner inside the count. With 5 inputs
    // all flagged stereo, 0 and 1 form a pair, 2 and 3 another, and input 4 is built as mono
    // because index 5 does not exist.
    if (!mConfiguration->IsInputStereo(i) || (i % 2) == 1 || i + 1 >= n) {
      CreateInputBlocks(i, false);
      i = UBYTE(i + 1);
    } else {
      // A pair also has its digital attenuators linked, left to right. No intermediate covers
      // them, so this is done with parameter links.
      LinkInputDattens(i, false);
      CreateInputBlocks(i, true);
      i = UBYTE(i + 2);
    }
  }
}

void cAudioCoreDM::CreateInputBlocks(UBYTE i, bool stereo) {
  // A pair needs room for its right channel too: index 63 is accepted as mono and refused as
  // stereo.
  if (i + (stereo ? 1 : 0) >= MAX_CHANNELS) return;
  // One-based numbers for the names: for index 4 the left channel is 5 and the right one 6.
  const int c = i + 1;
  const int d = i + 2;
  sInputBlocks& blocks = mInputStrips[i].mBlocks;
  // The only block that depends on the layout. A mono build leaves this slot untouched, so a
  // former pair's blocks have to be cleared before its channels are built as mono.
  if (stereo)
    blocks.mStereoImage.reset(
        new cStereoImageIntermediate(sName(nObjectNames::INPUT_STEREO_IMAGE_INTERMEDIATE, c), i));
  // Kept as a lambda because the equaliser is created at a different point for mono and for
  // stereo, with the same arguments in both cases.
  auto parametricEQ = [&] {
    blocks.mParametricEQ.reset(new cParametricEqIntermediate(
        sName(nObjectNames::INPUT_PEQ_INTERMEDIATE, c), PEQ_BANDS,
        sName(nObjectNames::INPUT_PEQ, c), sPartnerName(stereo, nObjectNames::INPUT_PEQ, d),
        PEQ_GAIN_SCALE, true, false, PEQ_RATE, PEQ_PERIOD, PEQ_SCALE));
  };
  // A mono channel's equaliser is created ahead of the gate blocks.
  if (!stereo) parametricEQ();
  // The pattern shared by the blocks below: first the intermediate's own name, then the left DSP
  // object's, then the right one's, which is null for mono.
  blocks.mGateSideChainFilter.reset(new cSideChainPEQIntermediate(
      sName(nObjectNames::INPUT_GATE_SIDE_CHAIN_FILTER_INTERMEDIATE, c), SIDE_CHAIN_FILTER_BANDS,
      sName("SCF Gate, Input Channel %02d", c), sPartnerName(stereo, "SCF Gate, Input Channel %02d", d)));
  blocks.mGate.reset(new cGateIntermediate(sName(nObjectNames::INPUT_GATE_INTERMEDIATE, c),
                                           sName("Gate Input Channel %02d", c),
                                           sPartnerName(stereo, "Gate Input Channel %02d", d)));
  blocks.mGateSideChainSelect.reset(new cSideChainSelectIntermediate(
      sName(nObjectNames::INPUT_GATE_SIDE_CHAIN_SELECT_INTERMEDIATE, c), sName("Gate side chain, Input Channel %02d", c),
      sPartnerName(stereo, "Gate side chain, Input Channel %02d", d)));
  // A pair's equaliser comes after its gate.
  if (stereo) parametricEQ();
  blocks.mCompressor.reset(new cCompressorIntermediate(
      sName(nObjectNames::INPUT_COMPRESSOR_INTERMEDIATE, c), sName("Compressor Input Channel %02d", c),
      sPartnerName(stereo, "Compressor Input Channel %02d", d)));
  blocks.mCompressorSideChainSelect.reset(
      new cSideChainSelectIntermediate(sName(nObjectNames::INPUT_COMPRESSOR_SIDE_CHAIN_SELECT_INTERMEDIATE, c),
                                              sName("Compressor side chain, Input Channel %02d", c),
                                              sPartnerName(stereo, "Compressor side chain, Input Channel %02d", d)));
  blocks.mInsert1.reset(new cInsertIntermediate(sName("Insert 1, Input Channel %02d - Intermediate", c),
                                                sName("Insert 1, Input Channel %02d", c),
                                                sPartnerName(stereo, "Insert 1, Input Channel %02d", d)));
  blocks.mInsert2.reset(new cInsertIntermediate(sName("Insert 2, Input Channel %02d - Intermediate", c),
                                                sName("Insert 2, Input Channel %02d", c),
                                                sPartnerName(stereo, "Insert 2, Input Channel %02d", d)));
  blocks.mDelay.reset(new cDelayIntermediate(sName(nObjectNames::INPUT_DELAY_INTERMEDIATE, c),
                                             sName("Delay, Input Channel %02d", c),
                                             sPartnerName(stereo, "Delay, Input Channel %02d", d)));
}

// Removes only the blocks. The input channel stays, and so do a pair's attenuator links, which
// LinkInputDattens takes away when called with remove set.
void cAudioCoreDM::DestroyInputIntermediates(UBYTE i) {
  if (i < MAX_CHANNELS) mInputStrips[i].mBlocks.Clear();
}

void cAudioCoreDM::LinkInputDattens(UBYTE first, bool remove) {
  cSystemBuilder* builder = gSystemBuilder;
  // Without a system builder no link is made or removed, and the caller is not told.
  if (!builder) return;
  const sName left(nObjectNames::INPUT_DIGITAL_ATTENUATOR, first + 1);
  const sName right(nObjectNames::INPUT_DIGITAL_ATTENUATOR, first + 2);
  // One command per parameter, each tying a parameter of the left attenuator to the same one of
  // the right. For first = 2 the names are formatted with 3 and 4, and k runs from 0 to 3.
  for (VX_NET_DATA_SCALE k = 0; k < DATTEN_LINKED_PARAMETERS; ++k) {
    sParameterLinkingCommand command;
    command.SetSourcePath(left);
    command.SetDestinationPath(right);
    command.mSourceParameter = PARAMETER_BASE + k;
    command.mDestinationParameter = PARAMETER_BASE + k;
    command.mSync = true;
    command.mDataGram = false;
    // Adding and removing differ in this flag alone, so a removal must name the same first input
    // as the link it undoes.
    command.mRemove = remove;
    builder->AddLinkCommandToList(command, false);
  }
}

// The caller's array must have room for COUNT pointers, as all of them are written. The right
// input of a pair gives only nulls, since its blocks sit on the left one.
void cAudioCoreDM::GetInputIntermediates(UBYTE i, cNetObject* out[sInputBlocks::COUNT]) const {
  // Value-initialised, so an input out of range yields nulls.
  std::array<cNetObject*, sInputBlocks::COUNT> blocks{};
  if (i < MAX_CHANNELS) blocks = mInputStrips[i].mBlocks.All();
  std::copy(blocks.begin(), blocks.end(), out);
}

// --- Zone side

void cAudioCoreDM::CreateZoneMixChannels(bool recreate) {
  const UBYTE zones = mConfiguration->GetZonesInUse();
  // The new channel is constructed before reset destroys an old one, so on a rebuild the strips
  // should already be empty, or two channels of one name would exist for a moment.
  for (UBYTE z = 0; z < zones && z < mNumberOfMixes; ++z)
    mZoneStrips[z].mMixChannel.reset(new cMixChannel(sName(nObjectNames::ZONE, z + 1), z, *mStorage,
                                                     mConfiguration->IsZoneStereo(z), mFPGAMixProcManager.get(),
                                                     mFPGADelayUnit, GetChannelMapper(), recreate, false, 0, 0));
}

void cAudioCoreDM::CreateXOverAndUnusedMixChannels(bool recreate) {
  const UBYTE zones = mConfiguration->GetZonesInUse();
  // Mix slots are handed out in three runs: zones in use, then crossover ways, then unused mixes.
  // With 16 mixes and 4 zones, where zone 0 has 3 ways and zone 2 has 2, the ways take slots 4 to
  // 6 and 7 to 8, and slots 9 to 15 are unused.
  int k = zones;
  for (UBYTE z = 0; z < zones && z < mNumberOfMixes; ++z) {
    const UBYTE ways = mConfiguration->GetXOverWays(z);
    if (ways == 0) continue;
    // Catches both more ways than a zone can hold and a crossover that would run past the last
    // mix.
    if (ways > MAX_XOVER_WAYS || k + ways > mNumberOfMixes) {
      ERR_TRACE("Crossover of zone %d does not fit: %d ways from mix %d of %d", int(z), int(ways), k,
                int(mNumberOfMixes));
      // Ends the search for all later zones too. The slots not yet taken become unused mixes
      // below.
      break;
    }
    // Way w ends up at index w only if the list was empty, which is why ClearXOverWays has to come
    // before a rebuild.
    for (UBYTE w = 0; w < ways; ++w)
      mZoneStrips[z].mXOverWays.emplace_back(
          new cMixChannel(sName("XOver Zone %02d Way %02d - %02d", z + 1, w + 1, ways), UBYTE(k + w), *mStorage, false,
                          mFPGAMixProcManager.get(), mFPGADelayUnit, GetChannelMapper(), recreate, true, ways, w));
    k += ways;
  }
  // Stored under the mix slot's own index. Slots taken by crossover ways are passed over, so
  // GetMixChannel returns null for them; they are reached through GetXOverMixChannel.
  for (int b = k; b < mNumberOfMixes; ++b)
    mZoneStrips[b].mMixChannel.reset(new cMixChannel(sName("Unused Mix %02d", b + 1), UBYTE(b), *mStorage, false,
                                                     mFPGAMixProcManager.get(), mFPGADelayUnit, GetChannelMapper(),
                                                     false, false, 0, 0));
}

void cAudioCoreDM::CreateZoneIntermediates() {
  const UBYTE zones = mConfiguration->GetZonesInUse();
  for (UBYTE z = 0; z < zones && z < mNumberOfMixes;) {
    // The same pairing rule as for inputs, but the limit is the number of zones in use: with 7
    // zones, zone 6 is mono even if flagged stereo.
    if (!mConfiguration->IsZoneStereo(z) || (z % 2) == 1 || z + 1 >= zones) {
      CreateZoneBlocks(z, false);
      z = UBYTE(z + 1);
    } else {
      CreateZoneBlocks(z, true);
      z = UBYTE(z + 2);
    }
  }
}

void cAudioCoreDM::CreateZoneBlocks(UBYTE z, bool stereo) {
  // As for inputs, index 63 can be mono but cannot start a pair.
  if (z + (stereo ? 1 : 0) >= MAX_CHANNELS) return;
  const int c = z + 1;
  const int d = z + 2;
  // Every member is replaced below for mono and stereo alike, so unlike an input strip this one
  // keeps no block from an earlier layout.
  sZoneBlocks& blocks = mZoneStrips[z].mBlocks;
  blocks.mParametricEQ.reset(new cParametricEqIntermediate(
      sName(nObjectNames::ZONE_PEQ_INTERMEDIATE, c), PEQ_BANDS, sName("Parametric EQ, Zone %02d", c),
      sPartnerName(stereo, "Parametric EQ, Zone %02d", d), PEQ_GAIN_SCALE, true, false, PEQ_RATE, PEQ_PERIOD,
      PEQ_SCALE));
  // A second equaliser with the same settings as the first. It drives the "GEQ-PEQ" objects, which
  // are separate from the "GEQ" objects of the graphic equaliser below.
  blocks.mSecondParametricEQ.reset(new cParametricEqIntermediate(
      sName(nObjectNames::ZONE_SECOND_PEQ_INTERMEDIATE, c), PEQ_BANDS, sName("GEQ-PEQ, Zone %02d", c),
      sPartnerName(stereo, "GEQ-PEQ, Zone %02d", d), PEQ_GAIN_SCALE, true, false, PEQ_RATE, PEQ_PERIOD, PEQ_SCALE));
  blocks.mGraphicEQ.reset(new cGraphicEqIntermediate(sName("GEQ, Zone Channel %02d - Intermediate", c),
                                                     sName("GEQ, Zone %02d", c),
                                                     sPartnerName(stereo, "GEQ, Zone %02d", d)));
  blocks.mCompressor.reset(new cCompressorIntermediate(sName(nObjectNames::ZONE_COMPRESSOR_INTERMEDIATE, c),
                                                              sName("Compressor, Zone %02d", c),
                                                              sPartnerName(stereo, "Compressor, Zone %02d", d)));
  blocks.mSideChainSelect.reset(new cSideChainSelectIntermediate(
      sName(nObjectNames::ZONE_COMPRESSOR_SIDE_CHAIN_SELECT_INTERMEDIATE, c), sName("Compressor side chain, Zone %02d", c),
      sPartnerName(stereo, "Compressor side chain, Zone %02d", d)));
  blocks.mDelay.reset(new cDelayIntermediate(sName(nObjectNames::ZONE_DELAY_INTERMEDIATE, c),
                                             sName("Mix Delay, Zone %02d", c),
                                             sPartnerName(stereo, "Mix Delay, Zone %02d", d)));
  blocks.mLimiter.reset(new cLimiterIntermediate(sName(nObjectNames::ZONE_LIMITER_INTERMEDIATE, c),
                                                 sName("Limiter, Zone %02d", c),
                                                 sPartnerName(stereo, "Limiter, Zone %02d", d)));
  blocks.mInsert.reset(new cInsertIntermediate(sName("Insert, Zone Channel %02d - Intermediate", c),
                                               sName("Insert, Zone %02d", c),
                                               sPartnerName(stereo, "Insert, Zone %02d", d)));
  blocks.mAllPass.reset(new cAllPassEqIntermediate(sName("AllPass, ZoneChannel %02d - Intermediate", c),
                                                   sName("Allpass EQ, Zone %02d", c),
                                                   sPartnerName(stereo, "Allpass EQ, Zone %02d", d)));
}

// For a pair, pass the left zone. The right zone's strip holds no blocks, so clearing it changes
// nothing.
void cAudioCoreDM::DestroyZoneIntermediates(UBYTE z) {
  if (z < MAX_CHANNELS) mZoneStrips[z].mBlocks.Clear();
}

// Writes all COUNT entries, with nulls for an empty strip or a zone out of range.
void cAudioCoreDM::GetZoneIntermediates(UBYTE z, cNetObject* out[sZoneBlocks::COUNT]) const {
  std::array<cNetObject*, sZoneBlocks::COUNT> blocks{};
  if (z < MAX_CHANNELS) blocks = mZoneStrips[z].mBlocks.All();
  std::copy(blocks.begin(), blocks.end(), out);
}

void cAudioCoreDM::CreateXOverIntermediates() {
  const UBYTE zones = mConfiguration->GetZonesInUse();
  for (UBYTE z = 0; z < zones && z < mNumberOfMixes;) {
    // Must agree with the pairing in CreateZoneIntermediates, or crossover and zone blocks would
    // disagree on which zones form a pair.
    const bool stereo = mConfiguration->IsZoneStereo(z) && (z % 2) == 0 && z + 1 < zones;
    // For a pair only the left zone's number of ways is read, since the loop then steps over the
    // right one.
    const UBYTE ways = mConfiguration->GetXOverWays(z);
    if (ways > 0) CreateXOverIntermediatesForZone(z, ways, stereo);
    z = UBYTE(z + (stereo ? 2 : 1));
  }
}

void cAudioCoreDM::CreateXOverIntermediatesForZone(UBYTE z, UBYTE ways, bool stereo) {
  if (z >= MAX_CHANNELS || (stereo && z + 1 >= MAX_CHANNELS)) return;
  // mWays is a fixed array, so a larger count is cut before it is used for indexing and in the
  // names.
  if (ways > MAX_XOVER_WAYS) ways = MAX_XOVER_WAYS;
  sXOverBlocks& xover = mZoneStrips[z].mXOver;
  xover.mXOver.reset(new cXOverIntermediate(sName("XOver %02d - Intermediate", z + 1), z, ways, stereo));
  // w counts from 1 for the names, and slot from 0 for the array.
  for (int w = 1; w <= ways; ++w) {
    const int slot = w - 1;
    // The total number of ways is part of the name. Zone index 2, way 1 of 3 gives "GEQ-PEQ, XOver
    // Zone 03 Way 01 - 03", so changing the number of ways renames the objects of every way.
    const sName peq("GEQ-PEQ, XOver Zone %02d Way %02d - %02d", z + 1, w, int(ways));
    // Formatted for mono as well but passed on only for a pair. sPartnerName cannot be used here
    // because it takes a single number.
    const sName peq2("GEQ-PEQ, XOver Zone %02d Way %02d - %02d", z + 2, w, int(ways));
    xover.mWays[slot].mParametricEQ.reset(new cParametricEqIntermediate(
        sName("Second Parametric EQ,, XOver %02d Way %02d - Intermediate", z + 1, w), PEQ_BANDS, peq,
        stereo ? peq2.mText : nullptr, PEQ_GAIN_SCALE, true, false, PEQ_RATE, PEQ_PERIOD, PEQ_SCALE));
    const sName geq("GEQ, XOver Zone %02d Way %02d - %02d", z + 1, w, int(ways));
    const sName geq2("GEQ, XOver Zone %02d Way %02d - %02d", z + 2, w, int(ways));
    xover.mWays[slot].mGraphicEQ.reset(new cGraphicEqIntermediate(
        sName("GEQ, XOver %02d Way %02d - Intermediate", z + 1, w), geq, stereo ? geq2.mText : nullptr));
    const sName delay("Mix Delay, XOver Zone %02d Way %02d - %02d", z + 1, w, int(ways));
    const sName delay2("Mix Delay, XOver Zone %02d Way %02d - %02d", z + 2, w, int(ways));
    xover.mWays[slot].mDelay.reset(new cDelayIntermediate(
        sName("Delay, XOver %02d Way %02d - Intermediate", z + 1, w), delay, stereo ? delay2.mText : nullptr));
    const sName limiter("Limiter, XOver Zone %02d Way %02d - %02d", z + 1, w, int(ways));
    const sName limiter2("Limiter, XOver Zone %02d Way %02d - %02d", z + 2, w, int(ways));
    xover.mWays[slot].mLimiter.reset(new cLimiterIntermediate(
        sName(nObjectNames::XOVER_WAY_LIMITER_INTERMEDIATE, z + 1, w), limiter, stereo ? limiter2.mText : nullptr));
    const sName allpass("Allpass EQ, XOver Zone %02d Way %02d - %02d", z + 1, w, int(ways));
    const sName allpass2("Allpass EQ, XOver Zone %02d Way %02d - %02d", z + 2, w, int(ways));
    xover.mWays[slot].mAllPass.reset(new cAllPassEqIntermediate(
        sName("AllPass, XOver %02d Way %02d - Intermediate", z + 1, w), allpass, stereo ? allpass2.mText : nullptr));
  }
}

// Clears the crossover intermediate and the blocks of its ways. The ways' mix channels are held
// apart, in mXOverWays, and stay.
void cAudioCoreDM::DestroyXOverIntermediates(UBYTE z) {
  if (z < MAX_CHANNELS) mZoneStrips[z].mXOver.Clear();
}

cNetObject* cAudioCoreDM::GetXOverWayIntermediate(UBYTE z, UBYTE way, int kind) const {
  // kind is signed and is cast to size_t below, so negative values have to be refused here.
  if (z >= MAX_CHANNELS || way >= MAX_XOVER_WAYS || kind < 0 || kind >= sXOverBlocks::sWay::COUNT) return nullptr;
  return mZoneStrips[z].mXOver.mWays[way].All()[size_t(kind)];
}

cMixChannel* cAudioCoreDM::GetXOverMixChannel(UBYTE z, UBYTE way) const {
  // The list's length is the number of ways actually created, so a zone without a crossover
  // returns null for way 0 already.
  if (z >= MAX_CHANNELS || way >= mZoneStrips[z].mXOverWays.size()) return nullptr;
  return mZoneStrips[z].mXOverWays[way].get();
}

// Separate loops make each kind go for all zones before the next kind starts; merging them would
// change the order of destruction. Mix channels go last and include the unused mixes. Source
// selectors, level controls and noise compensators are kept.
void cAudioCoreDM::DestroyAllZoneSide() {
  for (sZoneStrip& zone : mZoneStrips) zone.mBlocks.Clear();
  for (sZoneStrip& zone : mZoneStrips) zone.mXOver.Clear();
  for (sZoneStrip& zone : mZoneStrips) zone.ClearXOverWays();
  for (sZoneStrip& zone : mZoneStrips) zone.mMixChannel.reset();
}

// Expects an emptied zone side, as DestroyAllZoneSide leaves it. The channel steps run in the same
// order as in the first build, so an unchanged configuration asks for storage in the same
// sequence.
void cAudioCoreDM::RecreateMixChannelsandIntermediates() {
  UBYTE* saved = mStorage->GetNextFreeAddress();
  // Moves the cursor back so the new channels use the region of the old ones. If the region began
  // at offset 1000 and the whole build ended at 7000, the channels are laid out from 1000 again
  // and the cursor then returns to 7000.
  mStorage->SetNextFreeAddress(mStorageRewindPoint);
  CreateZoneMixChannels(true);
  CreateXOverAndUnusedMixChannels(true);
  mZoneSideStorageEnd = mStorage->GetNextFreeAddress();
  // Without this, the next object to ask for storage would be placed over that of objects built
  // after the mix channels.
  mStorage->SetNextFreeAddress(saved);
  CreateZoneIntermediates();
  CreateXOverIntermediates();
}

void cAudioCoreDM::CreateFamilyObjects(cUnitBoard* board) {
  // Without a board nothing is set, and the driver pointers keep their earlier values.
  if (!board) return;
  // Uses the channel counts and the expansion module, so both must have been set by now.
  mChannelMapperDriver =
      board->NewChannelMapperDriver(*mStorage, *mConfiguration, this, mNumberOfInputs, mNumberOfMixes,
                                    eExpansionModuleType(mExpansionModuleId), mExpansionModuleMode);
  // Has to follow the line above, because GetChannelMapper returns null until the mapper driver
  // exists.
  if (mUnitMicPreInputDriver) mUnitMicPreInputDriver->CreateNetObjects(*mStorage, this, GetChannelMapper());
  // The DSP, delay and link status drivers stay the board's property and are only borrowed. The
  // mapper and metering drivers come from New calls and belong to this object.
  mFDSPDriver = board->GetFDSPDriver();
  mFPGADelayUnit = board->GetDelayUnit();
  mMeteringDriver = board->NewMeteringDriver(nObjectNames::METERING_SOURCES, mNumberOfInputs, mNumberOfMixes);
  mLinkStatusDriver = board->GetLinkStatusDriver();
}
