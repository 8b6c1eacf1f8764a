#include "AudioCoreDM.h"

#include <QMutexLocker>
#include <cstdio>
#include <cstring>

#include "Channels/InputChannel.h"
#include "Channels/MixChannel.h"
#include "DSP/FDSPDriver.h"
#include "DSP/FPGAInputProc.h"
#include "DSP/FPGAMixProc.h"
#include "DSP/FPGAMixer.h"
#include "DSP/FPGAMonitorProc.h"
#include "DirectOutputs/DirectOutput.h"
#include "StandIns/MultiPriorityDuckerStandIn.h"
#include "StandIns/IPCtlrManagerHolderStandIn.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "InputStages/ZerodBInput.h"
#include "Inserts/Insert.h"
#include "StandIns/MIDISoftControlManagerStandIn.h"
#include "StandIns/UnitMIDIManagerStandIn.h"
#include "Metering/MeteringSources.h"
#include "Metering/UnitMeteringRepeater.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Mixers/ExpanderReturnMixer.h"
#include "Mixers/MixMixer.h"
#include "Mixers/Mixer.h"
#include "Monitor/MonitorManager.h"
#include "NameColour/NameColourManager.h"
#include "NonVolatileStorage.h"
#include "StandIns/PortBPlusStandIns.h"
#include "Board/UnitBoard.h"
#include "StandIns/BlockServiceStandIns.h"
#include "StandIns/IntermediateStandIns.h"
#include "SourceSelector/SourceSelectorController.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"

namespace {
// A printf-style object name.
struct sName {
  template <class... T>
  explicit sName(const char* format, T... values) {
    std::snprintf(mText, sizeof(mText), format, values...);
  }
  operator const char*() const { return mText; }
  char mText[MAX_OBJECT_PATH_LENGTH + 1];
};

// Fixed arguments of every parametric EQ intermediate.
const UBYTE PEQ_BANDS = 8;
const UBYTE SIDE_CHAIN_FILTER_BANDS = 2;
const double PEQ_GAIN_SCALE = 1.0;
const double PEQ_RATE = 96000.0;
const double PEQ_PERIOD = 1.0 / 96000.0;
const ULONG PEQ_SCALE = 0x10000000;

const VX_NET_DATA_SCALE DATTEN_LINKED_PARAMETERS = 4;

template <class T>
void Destroy(T*& object) {
  delete object;
  object = nullptr;
}
}  // namespace

// --- Construction

void cAudioCoreDM::ClearSlots() {
  mUnitType = NUMBER_OF_ZMX_UNIT_TYPES;
  mNumberOfInputs = 0;
  mNumberOfMixes = 0;
  mChannelMapperDriver = nullptr;
  mLinkStatusDriver = nullptr;
  mPortBManager = nullptr;
  mPortBSocketType = nullptr;
  mExpansionPortDriver = nullptr;
  mPortBTerrixDriver = nullptr;
  mFDSPDriver = nullptr;
  mFPGAMixer = nullptr;
  mFPGAInputProc = nullptr;
  mFPGAMixProcManager = nullptr;
  mFPGAMonitorProc = nullptr;
  mFPGADelayUnit = nullptr;
  mDucker = nullptr;
  mMixerDriver = nullptr;
  mMixMixerDriver = nullptr;
  mExpanderReturnMixerDriver = nullptr;
  for (auto& p : mSignalGenerators) p = nullptr;
  mMonitorManagerDriver = nullptr;
  mMeteringDriver = nullptr;
  for (auto& p : mInputChannels) p = nullptr;
  mDirectOutputGlobal = nullptr;
  mStorageRewindPoint = nullptr;
  mZoneSideStorageEndAtBuild = nullptr;
  mZoneSideStorageEnd = nullptr;
  for (auto& p : mMixChannels) p = nullptr;
  for (auto& p : mXOverMixChannels) p = nullptr;
  for (auto& c : mXOverMixChannelCounts) c = 0;
  for (int i = 0; i < MAX_CHANNELS; ++i) {
    mStereoImageIntermediates[i] = nullptr;
    mGateSideChainFilterIntermediates[i] = nullptr;
    mGateIntermediates[i] = nullptr;
    mInsert1Intermediates[i] = nullptr;
    mInsert2Intermediates[i] = nullptr;
    mInputPEQIntermediates[i] = nullptr;
    mInputCompressorIntermediates[i] = nullptr;
    mGateSideChainSelectIntermediates[i] = nullptr;
    mCompressorSideChainSelectIntermediates[i] = nullptr;
    mInputDelayIntermediates[i] = nullptr;
    mZonePEQIntermediates[i] = nullptr;
    mZoneSecondPEQIntermediates[i] = nullptr;
    mZoneGEQIntermediates[i] = nullptr;
    mZoneCompressorIntermediates[i] = nullptr;
    mZoneSideChainSelectIntermediates[i] = nullptr;
    mZoneInsertIntermediates[i] = nullptr;
    mZoneDelayIntermediates[i] = nullptr;
    mZoneLimiterIntermediates[i] = nullptr;
    mZoneAllPassIntermediates[i] = nullptr;
    mSourceSelectors[i] = nullptr;
    mXOverIntermediates[i] = nullptr;
    for (int w = 0; w < MAX_XOVER_WAYS; ++w) {
      mXOverPEQIntermediates[i][w] = nullptr;
      mXOverGEQIntermediates[i][w] = nullptr;
      mXOverDelayIntermediates[i][w] = nullptr;
      mXOverLimiterIntermediates[i][w] = nullptr;
      mXOverAllPassIntermediates[i][w] = nullptr;
    }
    mXOverLevelControls[i] = nullptr;
  }
  mDelaySettings = nullptr;
  mAECController.store(nullptr);
  mExpansionModuleId = NO_EXPANSION_MODULE;
  mExpansionModuleMode = AEC16_MODE_DEFAULT;
  mMeteringRepeater = nullptr;
  mIPControllerHolder = nullptr;
  mInputNames = nullptr;
  mZoneNames = nullptr;
  mGroupNames = nullptr;
  mSocketName = nullptr;
  mZerodBInput = nullptr;
  mMIDISoftControlManager = nullptr;
  mUnitMIDIManager = nullptr;
  for (auto& p : mAmbientNoiseCompensators) p = nullptr;
  mAutoMicMixer = nullptr;
  mRoomCombiner = nullptr;
}

cAudioCoreDM::cAudioCoreDM()
    : mSPIMaster(nullptr),
      mHWGPIODriver(nullptr),
      mConfiguration(nullptr),
      mStorage(nullptr),
      mUnitMicPreInputDriver(nullptr),
      mTicksEnabled(true) {
  ClearSlots();
}

cAudioCoreDM::cAudioCoreDM(cSPIMasterBase* spi, cHWGPIODriverBase* gpio, cNonVolatileStorageManager& storage,
                           cMixerConfigurationBase& configuration, cUnitMicPreInputDriver* micPre)
    : mSPIMaster(spi),
      mHWGPIODriver(gpio),
      mConfiguration(&configuration),
      mStorage(&storage),
      mUnitMicPreInputDriver(micPre),
      mTicksEnabled(true) {
  ClearSlots();
  mZerodBInput = new cZerodBInput(cZerodBInput::OBJECT_NAME);
}

cAudioCoreDM::~cAudioCoreDM() {
  {
    // No tick runs from here on.
    QMutexLocker locker(&mTickLock);
    mTicksEnabled = false;
  }
  cSyscallLocker lock;
  Destroy(mMIDISoftControlManager);
  Destroy(mUnitMIDIManager);
  for (auto& p : mAmbientNoiseCompensators) Destroy(p);
  Destroy(mRoomCombiner);
  for (auto& p : mXOverLevelControls) Destroy(p);
  Destroy(mAutoMicMixer);
  for (int i = 0; i < MAX_CHANNELS; ++i) DestroyInputIntermediates(UBYTE(i));
  DestroyAllZoneSide();
  Destroy(mDirectOutputGlobal);
  for (auto& p : mInputChannels) Destroy(p);
  Destroy(mDelaySettings);
  Destroy(mMeteringDriver);
  Destroy(mMonitorManagerDriver);
  Destroy(mChannelMapperDriver);
  for (auto& p : mSignalGenerators) Destroy(p);
  Destroy(mExpanderReturnMixerDriver);
  Destroy(mMixMixerDriver);
  Destroy(mMixerDriver);
  Destroy(mDucker);
  Destroy(mFPGAMixProcManager);
  Destroy(mFPGAInputProc);
  Destroy(mFPGAMixer);
  Destroy(mFPGAMonitorProc);
  Destroy(mFPGADelayUnit);
  Destroy(mFDSPDriver);
  Destroy(mPortBManager);
  Destroy(mPortBSocketType);
  Destroy(mPortBTerrixDriver);
  Destroy(mExpansionPortDriver);
  Destroy(mLinkStatusDriver);
  for (auto& p : mSourceSelectors) Destroy(p);
  Destroy(mMeteringRepeater);
  Destroy(mIPControllerHolder);
  Destroy(mInputNames);
  Destroy(mZoneNames);
  Destroy(mGroupNames);
  Destroy(mSocketName);
  cAECControllerStandIn* aec = mAECController.exchange(nullptr);
  delete aec;
  Destroy(mZerodBInput);
}

cChannelMapperStandIn* cAudioCoreDM::GetChannelMapper() const {
  return mChannelMapperDriver ? mChannelMapperDriver->GetChannelMapper() : nullptr;
}

cUnitMIDIManager* cAudioCoreDM::GetUnitMIDIManager() const { return mUnitMIDIManager; }

void cAudioCoreDM::ForgetCachedHandles() {
  if (cSystemBuilder* builder = gSystemBuilder) builder->ClearObjectCache(INVALID_CONNECTION_ID);
}

// --- The graph

void cAudioCoreDM::CreateAudioCoreObjects(cEthernetSwitchSetup* setup) {
  if (!mStorage || !mConfiguration) return;
  cNonVolatileStorageManager& storage = *mStorage;
  cMixerConfigurationBase& configuration = *mConfiguration;
  cChannelMapperStandIn* mapper = GetChannelMapper();
  const UBYTE n = mNumberOfInputs > MAX_CHANNELS ? UBYTE(MAX_CHANNELS) : mNumberOfInputs;
  const UBYTE m = mNumberOfMixes > MAX_CHANNELS ? UBYTE(MAX_CHANNELS) : mNumberOfMixes;
  mNumberOfInputs = n;
  mNumberOfMixes = m;

  mPortBSocketType = new cPortBSocketTypeStandIn(cPortBSocketTypeStandIn::OBJECT_NAME);
  mPortBManager = new cPortBPlusManagerStandIn(mHWGPIODriver, mSPIMaster, SPI_CS_5, SPI_CS_6, SPI_CS_7, mPortBSocketType, setup);
  if (const UBYTE failure = mPortBManager->GetHardwareFailure()) NOTIF_TRACE("I/O Port H/W failed = %d", int(failure));
  if (mLinkStatusDriver) {
    mLinkStatusDriver->SetPortBPresence(mPortBManager->IsCardFound());
    mLinkStatusDriver->SetExpanderPresence(mExpansionModuleId != NO_EXPANSION_MODULE);
  }

  mInputNames = new cNameColourManager("Input Channel Name Colour Manager", NAMED_INPUTS, 2, "Input ", storage, 1);
  mZoneNames = new cNameColourManager("Zone Channel Name Colour Manager", NAMED_ZONES, 4, "Zone ", storage, 1);
  mGroupNames = new cNameColourManager("Group Channel Name Colour Manager", NAMED_GROUPS, 1, "Group ", storage, 1);
  mSocketName = new cSocketNameStandIn(cSocketNameStandIn::OBJECT_NAME, storage);

  mFPGAMixer = new cFPGAMixer(mFDSPDriver, n, m);
  mFPGAInputProc = new cFPGAInputProc(mFDSPDriver);
  mFPGAMixProcManager = new cFPGAMixProcManager(mFDSPDriver);
  mFPGAMonitorProc = new cFPGAMonitorProc(mFDSPDriver);
  mMonitorManagerDriver =
      new cMonitorManagerDriver(storage, mFPGAInputProc, mFPGAMixProcManager, nullptr, mFPGAMonitorProc, mapper);
  mDucker = new cMultiPriorityDuckerStandIn(cMultiPriorityDuckerStandIn::OBJECT_NAME, storage, configuration, mUnitType, n, m);
  mMixerDriver = new cMixerDriver(storage, mFPGAMixer, mFPGAMixProcManager->GetFPGAMixProc2(), configuration, n, m,
                                  mDucker);
  mMixMixerDriver = new cMixMixerDriver(storage, mFPGAMixer, configuration, m, mDucker);
  mExpanderReturnMixerDriver = new cExpanderReturnMixerDriver(storage, mFPGAMixer, configuration, m);
  mDucker->SetMixers(mMixerDriver->GetMixer(), mMixMixerDriver->GetMixMixer());

  for (int g = 0; g < SIGNAL_GENERATORS; ++g)
    mSignalGenerators[g] = new cSignalGeneratorDriverStandIn(mFPGAMonitorProc, storage, UBYTE(g));
  cRTAControl::InitaliseRTA(mFPGAMonitorProc);
  mDelaySettings = new cDelaySettingsStandIn(storage);

  mMeteringRepeater = new cUnitMeteringRepeater(cUnitMeteringRepeater::OBJECT_NAME, "", storage, n, m);
  mMeteringRepeater->CreateAssignments("Metering Sources", 0, false);
  mIPControllerHolder =
      new cIPCtlrManagerHolderBaseStandIn(cIPCtlrManagerHolderBaseStandIn::OBJECT_NAME, storage, configuration, mUnitType);
  for (int z = 0; z < m; ++z)
    mSourceSelectors[z] =
        new cSourceSelectorController(sName("Source Select Controller %02d", z + 1), storage, UBYTE(z), configuration);
  for (int i = 0; i < n; ++i)
    mInputChannels[i] = new cInputChannel(this, UBYTE(i), storage, configuration.IsInputStereo(UBYTE(i)),
                                          mFPGAInputProc, mFPGADelayUnit, mapper);
  mDirectOutputGlobal = new cDirectOutputGlobal(storage, n);
  CreateInputIntermediates();

  mStorageRewindPoint = storage.GetNextFreeAddress();
  CreateZoneMixChannels(false);
  CreateZoneIntermediates();
  CreateXOverAndUnusedMixChannels(false);
  mZoneSideStorageEndAtBuild = mZoneSideStorageEnd = storage.GetNextFreeAddress();
  CreateXOverIntermediates();

  for (int z = 0; z < m; ++z)
    mXOverLevelControls[z] =
        new cXOverLevelControlStandIn(sName("XOver Levels %02d", z + 1), storage, configuration, UBYTE(z));
  if (mapper) mapper->SetInsertAssignments();
  mPortBTerrixDriver = new cPortBPlusTerrixDriverStandIn(
      mSPIMaster, SPI_CS_7, storage, mapper, this, 0, "Port B Plus Terrix Option Card",
      "Port B Analogue Input, Number %02d", "Port B Digital Input, Number %02d", "Port B Digital Output, Number %02d",
      mPortBManager, mPortBSocketType);
  mAutoMicMixer = new cAutoMicMixerStandIn(storage, configuration, mFPGAInputProc, n, mMeteringDriver);
  mRoomCombiner = new cRoomCombinerControllerStandIn("Room Combiner", storage, configuration, mMixerDriver, mMixMixerDriver,
                                              mExpanderReturnMixerDriver);
}

void cAudioCoreDM::Initialise(cEthernetSwitchSetup* setup, cPlaybackManager* playback) {
  CreateAudioCoreObjects(setup);
  if (!mStorage || !mConfiguration) return;
  mMIDISoftControlManager =
      new cMIDISoftControlManagerStandIn(cMIDISoftControlManagerStandIn::OBJECT_NAME, *mStorage, *mConfiguration);
  mUnitMIDIManager = new cUnitMIDIManagerStandIn(
      cUnitMIDIManagerStandIn::OBJECT_NAME, mMixerDriver ? mMixerDriver->GetMixer() : nullptr,
      mMixMixerDriver ? mMixMixerDriver->GetMixMixer() : nullptr, playback, mRoomCombiner, mMIDISoftControlManager,
      *mConfiguration, this, mNumberOfInputs);
  for (auto* selector : mSourceSelectors)
    if (selector) selector->SetUnitMIDIManager(mUnitMIDIManager);
  for (int z = 0; z < AMBIENT_NOISE_COMPENSATORS; ++z)
    mAmbientNoiseCompensators[z] = new cAmbientNoiseCompensatorStandIn(sName("Ambient Noise Compensator %02d", z + 1),
                                                                *mStorage, UBYTE(z), *mConfiguration);
}

void cAudioCoreDM::CreateNetObjects(cNonVolatileStorageManager& storage) {
  if (mPortBManager) mPortBManager->CreateNetObjects(storage);
}

void cAudioCoreDM::CreateExpansionModuleObjects() {
  if (mExpansionModuleId != AEC_EXPANSION_MODULE || mAECController.load() || !mStorage) return;
  cAECControllerStandIn* aec = new cAECControllerStandIn(mSPIMaster, *mStorage, "AEC Controller", mExpansionModuleMode);
  QMutexLocker locker(&mTickLock);
  mAECController.store(aec);
  if (mMeteringDriver) mMeteringDriver->SetAECController(aec);
}

void cAudioCoreDM::TickEvent() {
  QMutexLocker locker(&mTickLock);
  if (!mTicksEnabled) return;
  if (mFDSPDriver) mFDSPDriver->TickEvent();
  if (mMeteringDriver) mMeteringDriver->TickEvent();
  if (mAutoMicMixer) mAutoMicMixer->TickEvent();
  if (mChannelMapperDriver) mChannelMapperDriver->TickEvent();
  if (mUnitMicPreInputDriver) mUnitMicPreInputDriver->TickEvent();
  if (mPortBManager) mPortBManager->TickEvent();
  if (mPortBTerrixDriver) mPortBTerrixDriver->TickEvent();
  // The built-in expansion port exists on the 64-channel hardware only; it polls itself
  // through its family's driver.
  if (cAECControllerStandIn* aec = mAECController.load()) aec->TickEvent();
  if (mLinkStatusDriver) mLinkStatusDriver->TickEvent();
}

// --- Input side

void cAudioCoreDM::CreateInputIntermediates() {
  const UBYTE n = mNumberOfInputs;
  for (UBYTE i = 0; i < n;) {
    if (!mConfiguration->IsInputStereo(i) || (i % 2) == 1 || i + 1 >= n) {
      CreateMonoInputIntermediates(i);
      i = UBYTE(i + 1);
    } else {
      LinkInputDattens(i, false);
      CreateStereoInputIntermediates(i);
      i = UBYTE(i + 2);
    }
  }
}

void cAudioCoreDM::CreateMonoInputIntermediates(UBYTE i) {
  if (i >= MAX_CHANNELS) return;
  const int c = i + 1;
  mInputPEQIntermediates[i] = new cParametricEqIntermediateStandIn(
      sName("Parametric EQ, Input Channel %02d - Intermediate", c), PEQ_BANDS,
      sName("Parametric EQ, Input Channel %02d", c), nullptr, PEQ_GAIN_SCALE, true, false, PEQ_RATE, PEQ_PERIOD,
      PEQ_SCALE);
  mGateSideChainFilterIntermediates[i] =
      new cSideChainPEQIntermediateStandIn(sName("SCF Gate, Input Channel %02d - Intermediate", c), SIDE_CHAIN_FILTER_BANDS,
                                    sName("SCF Gate, Input Channel %02d", c), nullptr);
  mGateIntermediates[i] = new cGateIntermediateStandIn(sName("Gate Input Channel %02d - Intermediate", c),
                                                sName("Gate Input Channel %02d", c), nullptr);
  mGateSideChainSelectIntermediates[i] =
      new cSideChainSelectIntermediateStandIn(sName("SC Select Gate, Input Channel %02d - Intermediate", c),
                                       sName("Gate side chain, Input Channel %02d", c), nullptr);
  mInputCompressorIntermediates[i] = new cCompressorIntermediateStandIn(
      sName("Compressor Input Channel %02d - Intermediate", c), sName("Compressor Input Channel %02d", c), nullptr);
  mCompressorSideChainSelectIntermediates[i] =
      new cSideChainSelectIntermediateStandIn(sName("SC Select Compressor, Input Channel %02d - Intermediate", c),
                                       sName("Compressor side chain, Input Channel %02d", c), nullptr);
  mInsert1Intermediates[i] = new cInsertIntermediate(sName("Insert 1, Input Channel %02d - Intermediate", c),
                                                     sName("Insert 1, Input Channel %02d", c), nullptr);
  mInsert2Intermediates[i] = new cInsertIntermediate(sName("Insert 2, Input Channel %02d - Intermediate", c),
                                                     sName("Insert 2, Input Channel %02d", c), nullptr);
  mInputDelayIntermediates[i] = new cDelayIntermediateStandIn(sName("Delay, Input Channel %02d - Intermediate", c),
                                                       sName("Delay, Input Channel %02d", c), nullptr);
}

void cAudioCoreDM::CreateStereoInputIntermediates(UBYTE i) {
  if (i + 1 >= MAX_CHANNELS) return;
  const int c = i + 1;
  const int d = i + 2;
  mStereoImageIntermediates[i] =
      new cStereoImageIntermediateStandIn(sName("Stereo Image Input Channel %02d - Intermediate", c), i);
  mGateSideChainFilterIntermediates[i] = new cSideChainPEQIntermediateStandIn(
      sName("SCF Gate, Input Channel %02d - Intermediate", c), SIDE_CHAIN_FILTER_BANDS,
      sName("SCF Gate, Input Channel %02d", c), sName("SCF Gate, Input Channel %02d", d));
  mGateIntermediates[i] =
      new cGateIntermediateStandIn(sName("Gate Input Channel %02d - Intermediate", c), sName("Gate Input Channel %02d", c),
                            sName("Gate Input Channel %02d", d));
  mGateSideChainSelectIntermediates[i] = new cSideChainSelectIntermediateStandIn(
      sName("SC Select Gate, Input Channel %02d - Intermediate", c), sName("Gate side chain, Input Channel %02d", c),
      sName("Gate side chain, Input Channel %02d", d));
  mInputPEQIntermediates[i] = new cParametricEqIntermediateStandIn(
      sName("Parametric EQ, Input Channel %02d - Intermediate", c), PEQ_BANDS,
      sName("Parametric EQ, Input Channel %02d", c), sName("Parametric EQ, Input Channel %02d", d), PEQ_GAIN_SCALE,
      true, false, PEQ_RATE, PEQ_PERIOD, PEQ_SCALE);
  mInputCompressorIntermediates[i] = new cCompressorIntermediateStandIn(
      sName("Compressor Input Channel %02d - Intermediate", c), sName("Compressor Input Channel %02d", c),
      sName("Compressor Input Channel %02d", d));
  mCompressorSideChainSelectIntermediates[i] = new cSideChainSelectIntermediateStandIn(
      sName("SC Select Compressor, Input Channel %02d - Intermediate", c),
      sName("Compressor side chain, Input Channel %02d", c), sName("Compressor side chain, Input Channel %02d", d));
  mInsert1Intermediates[i] = new cInsertIntermediate(sName("Insert 1, Input Channel %02d - Intermediate", c),
                                                     sName("Insert 1, Input Channel %02d", c),
                                                     sName("Insert 1, Input Channel %02d", d));
  mInsert2Intermediates[i] = new cInsertIntermediate(sName("Insert 2, Input Channel %02d - Intermediate", c),
                                                     sName("Insert 2, Input Channel %02d", c),
                                                     sName("Insert 2, Input Channel %02d", d));
  mInputDelayIntermediates[i] =
      new cDelayIntermediateStandIn(sName("Delay, Input Channel %02d - Intermediate", c), sName("Delay, Input Channel %02d", c),
                             sName("Delay, Input Channel %02d", d));
}

void cAudioCoreDM::DestroyInputIntermediates(UBYTE i) {
  if (i >= MAX_CHANNELS) return;
  Destroy(mStereoImageIntermediates[i]);
  Destroy(mGateSideChainFilterIntermediates[i]);
  Destroy(mGateIntermediates[i]);
  Destroy(mInsert1Intermediates[i]);
  Destroy(mInsert2Intermediates[i]);
  Destroy(mInputPEQIntermediates[i]);
  Destroy(mInputCompressorIntermediates[i]);
  Destroy(mGateSideChainSelectIntermediates[i]);
  Destroy(mCompressorSideChainSelectIntermediates[i]);
  Destroy(mInputDelayIntermediates[i]);
}

void cAudioCoreDM::LinkInputDattens(UBYTE first, bool remove) {
  cSystemBuilder* builder = gSystemBuilder;
  if (!builder) return;
  const sName left("Digital Attenuator Input Channel %02d", first + 1);
  const sName right("Digital Attenuator Input Channel %02d", first + 2);
  for (VX_NET_DATA_SCALE k = 0; k < DATTEN_LINKED_PARAMETERS; ++k) {
    sParameterLinkingCommand command;
    command.SetSourcePath(left);
    command.SetDestinationPath(right);
    command.mSourceParameter = PARAMETER_BASE + k;
    command.mDestinationParameter = PARAMETER_BASE + k;
    command.mSync = true;
    command.mDataGram = false;
    command.mRemove = remove;
    builder->AddLinkCommandToList(command, false);
  }
}

void cAudioCoreDM::GetInputIntermediates(UBYTE i, cNetObject* out[10]) const {
  const bool in = i < MAX_CHANNELS;
  out[0] = in ? mStereoImageIntermediates[i] : nullptr;
  out[1] = in ? mGateSideChainFilterIntermediates[i] : nullptr;
  out[2] = in ? mGateIntermediates[i] : nullptr;
  out[3] = in ? mInsert1Intermediates[i] : nullptr;
  out[4] = in ? mInsert2Intermediates[i] : nullptr;
  out[5] = in ? mInputPEQIntermediates[i] : nullptr;
  out[6] = in ? mInputCompressorIntermediates[i] : nullptr;
  out[7] = in ? mGateSideChainSelectIntermediates[i] : nullptr;
  out[8] = in ? mCompressorSideChainSelectIntermediates[i] : nullptr;
  out[9] = in ? mInputDelayIntermediates[i] : nullptr;
}

// --- Zone side

void cAudioCoreDM::CreateZoneMixChannels(bool recreate) {
  const UBYTE zones = mConfiguration->GetZonesInUse();
  for (UBYTE z = 0; z < zones && z < mNumberOfMixes; ++z)
    mMixChannels[z] = new cMixChannel(sName("Zone %02d", z + 1), z, *mStorage, mConfiguration->IsZoneStereo(z),
                                      mFPGAMixProcManager, mFPGADelayUnit, GetChannelMapper(), recreate, false, 0, 0);
}

void cAudioCoreDM::CreateXOverAndUnusedMixChannels(bool recreate) {
  const UBYTE zones = mConfiguration->GetZonesInUse();
  int k = zones;
  for (UBYTE z = 0; z < zones && z < mNumberOfMixes; ++z) {
    const UBYTE ways = mConfiguration->GetXOverWays(z);
    if (ways == 0) continue;
    if (ways > MAX_XOVER_WAYS || k + ways > mNumberOfMixes) {
      ERR_TRACE("Crossover of zone %d does not fit: %d ways from mix %d of %d", int(z), int(ways), k,
                int(mNumberOfMixes));
      break;
    }
    mXOverMixChannels[z] = new cMixChannel*[ways];
    mXOverMixChannelCounts[z] = ways;
    for (UBYTE w = 0; w < ways; ++w)
      mXOverMixChannels[z][w] =
          new cMixChannel(sName("XOver Zone %02d Way %02d - %02d", z + 1, w + 1, ways), UBYTE(k + w), *mStorage, false,
                          mFPGAMixProcManager, mFPGADelayUnit, GetChannelMapper(), recreate, true, ways, w);
    k += ways;
  }
  for (int b = k; b < mNumberOfMixes; ++b)
    mMixChannels[b] = new cMixChannel(sName("Unused Mix %02d", b + 1), UBYTE(b), *mStorage, false, mFPGAMixProcManager,
                                      mFPGADelayUnit, GetChannelMapper(), false, false, 0, 0);
}

void cAudioCoreDM::CreateZoneIntermediates() {
  const UBYTE zones = mConfiguration->GetZonesInUse();
  for (UBYTE z = 0; z < zones && z < mNumberOfMixes;) {
    if (!mConfiguration->IsZoneStereo(z) || (z % 2) == 1 || z + 1 >= zones) {
      CreateMonoZoneIntermediates(z);
      z = UBYTE(z + 1);
    } else {
      CreateStereoZoneIntermediates(z);
      z = UBYTE(z + 2);
    }
  }
}

void cAudioCoreDM::CreateMonoZoneIntermediates(UBYTE z) {
  if (z >= MAX_CHANNELS) return;
  const int c = z + 1;
  mZonePEQIntermediates[z] = new cParametricEqIntermediateStandIn(
      sName("Parametric EQ, Zone Channel %02d - Intermediate", c), PEQ_BANDS, sName("Parametric EQ, Zone %02d", c),
      nullptr, PEQ_GAIN_SCALE, true, false, PEQ_RATE, PEQ_PERIOD, PEQ_SCALE);
  mZoneSecondPEQIntermediates[z] = new cParametricEqIntermediateStandIn(
      sName("Second Parametric EQ, Zone Channel %02d - Intermediate", c), PEQ_BANDS, sName("GEQ-PEQ, Zone %02d", c),
      nullptr, PEQ_GAIN_SCALE, true, false, PEQ_RATE, PEQ_PERIOD, PEQ_SCALE);
  mZoneGEQIntermediates[z] = new cGraphicEqIntermediateStandIn(sName("GEQ, Zone Channel %02d - Intermediate", c),
                                                        sName("GEQ, Zone %02d", c), nullptr);
  mZoneCompressorIntermediates[z] = new cCompressorIntermediateStandIn(
      sName("Compressor, Zone Channel %02d - Intermediate", c), sName("Compressor, Zone %02d", c), nullptr);
  mZoneSideChainSelectIntermediates[z] =
      new cSideChainSelectIntermediateStandIn(sName("SC Select Compressor, Zone Channel %02d - Intermediate", c),
                                       sName("Compressor side chain, Zone %02d", c), nullptr);
  mZoneDelayIntermediates[z] = new cDelayIntermediateStandIn(sName("Delay, ZoneChannel %02d - Intermediate", c),
                                                      sName("Mix Delay, Zone %02d", c), nullptr);
  mZoneLimiterIntermediates[z] = new cLimiterIntermediateStandIn(sName("Limiter, ZoneChannel %02d - Intermediate", c),
                                                          sName("Limiter, Zone %02d", c), nullptr);
  mZoneInsertIntermediates[z] = new cInsertIntermediate(sName("Insert, Zone Channel %02d - Intermediate", c),
                                                        sName("Insert, Zone %02d", c), nullptr);
  mZoneAllPassIntermediates[z] = new cAllPassEqIntermediateStandIn(sName("AllPass, ZoneChannel %02d - Intermediate", c),
                                                            sName("Allpass EQ, Zone %02d", c), nullptr);
}

void cAudioCoreDM::CreateStereoZoneIntermediates(UBYTE z) {
  if (z + 1 >= MAX_CHANNELS) return;
  const int c = z + 1;
  mZonePEQIntermediates[z] = new cParametricEqIntermediateStandIn(
      sName("Parametric EQ, Zone Channel %02d - Intermediate", c), PEQ_BANDS, sName("Parametric EQ, Zone %02d", c),
      sName("Parametric EQ, Zone %02d", c + 1), PEQ_GAIN_SCALE, true, false, PEQ_RATE, PEQ_PERIOD, PEQ_SCALE);
  mZoneSecondPEQIntermediates[z] = new cParametricEqIntermediateStandIn(
      sName("Second Parametric EQ, Zone Channel %02d - Intermediate", c), PEQ_BANDS, sName("GEQ-PEQ, Zone %02d", c),
      sName("GEQ-PEQ, Zone %02d", c + 1), PEQ_GAIN_SCALE, true, false, PEQ_RATE, PEQ_PERIOD, PEQ_SCALE);
  mZoneGEQIntermediates[z] = new cGraphicEqIntermediateStandIn(
      sName("GEQ, Zone Channel %02d - Intermediate", c), sName("GEQ, Zone %02d", c), sName("GEQ, Zone %02d", c + 1));
  mZoneCompressorIntermediates[z] =
      new cCompressorIntermediateStandIn(sName("Compressor, Zone Channel %02d - Intermediate", c),
                                  sName("Compressor, Zone %02d", c), sName("Compressor, Zone %02d", c + 1));
  mZoneSideChainSelectIntermediates[z] = new cSideChainSelectIntermediateStandIn(
      sName("SC Select Compressor, Zone Channel %02d - Intermediate", c),
      sName("Compressor side chain, Zone %02d", c), sName("Compressor side chain, Zone %02d", c + 1));
  mZoneDelayIntermediates[z] = new cDelayIntermediateStandIn(sName("Delay, ZoneChannel %02d - Intermediate", c),
                                                      sName("Mix Delay, Zone %02d", c),
                                                      sName("Mix Delay, Zone %02d", c + 1));
  mZoneLimiterIntermediates[z] = new cLimiterIntermediateStandIn(sName("Limiter, ZoneChannel %02d - Intermediate", c),
                                                          sName("Limiter, Zone %02d", c),
                                                          sName("Limiter, Zone %02d", c + 1));
  mZoneInsertIntermediates[z] =
      new cInsertIntermediate(sName("Insert, Zone Channel %02d - Intermediate", c), sName("Insert, Zone %02d", c),
                              sName("Insert, Zone %02d", c + 1));
  mZoneAllPassIntermediates[z] = new cAllPassEqIntermediateStandIn(sName("AllPass, ZoneChannel %02d - Intermediate", c),
                                                            sName("Allpass EQ, Zone %02d", c),
                                                            sName("Allpass EQ, Zone %02d", c + 1));
}

void cAudioCoreDM::DestroyZoneIntermediates(UBYTE z) {
  if (z >= MAX_CHANNELS) return;
  Destroy(mZonePEQIntermediates[z]);
  Destroy(mZoneSecondPEQIntermediates[z]);
  Destroy(mZoneGEQIntermediates[z]);
  Destroy(mZoneCompressorIntermediates[z]);
  Destroy(mZoneSideChainSelectIntermediates[z]);
  Destroy(mZoneInsertIntermediates[z]);
  Destroy(mZoneDelayIntermediates[z]);
  Destroy(mZoneLimiterIntermediates[z]);
  Destroy(mZoneAllPassIntermediates[z]);
}

void cAudioCoreDM::GetZoneIntermediates(UBYTE z, cNetObject* out[9]) const {
  const bool in = z < MAX_CHANNELS;
  out[0] = in ? mZonePEQIntermediates[z] : nullptr;
  out[1] = in ? mZoneSecondPEQIntermediates[z] : nullptr;
  out[2] = in ? mZoneGEQIntermediates[z] : nullptr;
  out[3] = in ? mZoneCompressorIntermediates[z] : nullptr;
  out[4] = in ? mZoneSideChainSelectIntermediates[z] : nullptr;
  out[5] = in ? mZoneInsertIntermediates[z] : nullptr;
  out[6] = in ? mZoneDelayIntermediates[z] : nullptr;
  out[7] = in ? mZoneLimiterIntermediates[z] : nullptr;
  out[8] = in ? mZoneAllPassIntermediates[z] : nullptr;
}

void cAudioCoreDM::CreateXOverIntermediates() {
  const UBYTE zones = mConfiguration->GetZonesInUse();
  for (UBYTE z = 0; z < zones && z < mNumberOfMixes;) {
    const bool stereo = mConfiguration->IsZoneStereo(z) && (z % 2) == 0 && z + 1 < zones;
    const UBYTE ways = mConfiguration->GetXOverWays(z);
    if (ways > 0) CreateXOverIntermediatesForZone(z, ways, stereo);
    z = UBYTE(z + (stereo ? 2 : 1));
  }
}

void cAudioCoreDM::CreateXOverIntermediatesForZone(UBYTE z, UBYTE ways, bool stereo) {
  if (z >= MAX_CHANNELS || (stereo && z + 1 >= MAX_CHANNELS)) return;
  if (ways > MAX_XOVER_WAYS) ways = MAX_XOVER_WAYS;
  mXOverIntermediates[z] = new cXOverIntermediateStandIn(sName("XOver %02d - Intermediate", z + 1), z, ways, stereo);
  for (int w = 1; w <= ways; ++w) {
    const int slot = w - 1;
    const sName peq("GEQ-PEQ, XOver Zone %02d Way %02d - %02d", z + 1, w, int(ways));
    const sName peq2("GEQ-PEQ, XOver Zone %02d Way %02d - %02d", z + 2, w, int(ways));
    mXOverPEQIntermediates[z][slot] = new cParametricEqIntermediateStandIn(
        sName("Second Parametric EQ,, XOver %02d Way %02d - Intermediate", z + 1, w), PEQ_BANDS, peq,
        stereo ? peq2.mText : nullptr, PEQ_GAIN_SCALE, true, false, PEQ_RATE, PEQ_PERIOD, PEQ_SCALE);
    const sName geq("GEQ, XOver Zone %02d Way %02d - %02d", z + 1, w, int(ways));
    const sName geq2("GEQ, XOver Zone %02d Way %02d - %02d", z + 2, w, int(ways));
    mXOverGEQIntermediates[z][slot] = new cGraphicEqIntermediateStandIn(
        sName("GEQ, XOver %02d Way %02d - Intermediate", z + 1, w), geq, stereo ? geq2.mText : nullptr);
    const sName delay("Mix Delay, XOver Zone %02d Way %02d - %02d", z + 1, w, int(ways));
    const sName delay2("Mix Delay, XOver Zone %02d Way %02d - %02d", z + 2, w, int(ways));
    mXOverDelayIntermediates[z][slot] = new cDelayIntermediateStandIn(
        sName("Delay, XOver %02d Way %02d - Intermediate", z + 1, w), delay, stereo ? delay2.mText : nullptr);
    const sName limiter("Limiter, XOver Zone %02d Way %02d - %02d", z + 1, w, int(ways));
    const sName limiter2("Limiter, XOver Zone %02d Way %02d - %02d", z + 2, w, int(ways));
    mXOverLimiterIntermediates[z][slot] = new cLimiterIntermediateStandIn(
        sName("Limiter, XOver %02d Way %02d - Intermediate", z + 1, w), limiter, stereo ? limiter2.mText : nullptr);
    const sName allpass("Allpass EQ, XOver Zone %02d Way %02d - %02d", z + 1, w, int(ways));
    const sName allpass2("Allpass EQ, XOver Zone %02d Way %02d - %02d", z + 2, w, int(ways));
    mXOverAllPassIntermediates[z][slot] = new cAllPassEqIntermediateStandIn(
        sName("AllPass, XOver %02d Way %02d - Intermediate", z + 1, w), allpass, stereo ? allpass2.mText : nullptr);
  }
}

void cAudioCoreDM::DestroyXOverIntermediates(UBYTE z) {
  if (z >= MAX_CHANNELS) return;
  Destroy(mXOverIntermediates[z]);
  for (int w = 0; w < MAX_XOVER_WAYS; ++w) {
    Destroy(mXOverPEQIntermediates[z][w]);
    Destroy(mXOverGEQIntermediates[z][w]);
    Destroy(mXOverDelayIntermediates[z][w]);
    Destroy(mXOverLimiterIntermediates[z][w]);
    Destroy(mXOverAllPassIntermediates[z][w]);
  }
}

cNetObject* cAudioCoreDM::GetXOverWayIntermediate(UBYTE z, UBYTE way, int kind) const {
  if (z >= MAX_CHANNELS || way >= MAX_XOVER_WAYS) return nullptr;
  switch (kind) {
    case 0: return mXOverPEQIntermediates[z][way];
    case 1: return mXOverGEQIntermediates[z][way];
    case 2: return mXOverDelayIntermediates[z][way];
    case 3: return mXOverLimiterIntermediates[z][way];
    case 4: return mXOverAllPassIntermediates[z][way];
    default: return nullptr;
  }
}

cMixChannel* cAudioCoreDM::GetXOverMixChannel(UBYTE z, UBYTE way) const {
  if (z >= MAX_CHANNELS || !mXOverMixChannels[z] || way >= mXOverMixChannelCounts[z]) return nullptr;
  return mXOverMixChannels[z][way];
}

void cAudioCoreDM::DestroyAllZoneSide() {
  for (int z = 0; z < MAX_CHANNELS; ++z) DestroyZoneIntermediates(UBYTE(z));
  for (int z = 0; z < MAX_CHANNELS; ++z) DestroyXOverIntermediates(UBYTE(z));
  for (int z = 0; z < MAX_CHANNELS; ++z) {
    if (!mXOverMixChannels[z]) continue;
    for (int w = 0; w < mXOverMixChannelCounts[z]; ++w) delete mXOverMixChannels[z][w];
    delete[] mXOverMixChannels[z];
    mXOverMixChannels[z] = nullptr;
    mXOverMixChannelCounts[z] = 0;
  }
  for (auto& p : mMixChannels) Destroy(p);
}

void cAudioCoreDM::RecreateMixChannelsandIntermediates() {
  UBYTE* saved = mStorage->GetNextFreeAddress();
  mStorage->SetNextFreeAddress(mStorageRewindPoint);
  CreateZoneMixChannels(true);
  CreateXOverAndUnusedMixChannels(true);
  mZoneSideStorageEnd = mStorage->GetNextFreeAddress();
  mStorage->SetNextFreeAddress(saved);
  CreateZoneIntermediates();
  CreateXOverIntermediates();
}

void cAudioCoreDM::CreateFamilyObjects(cUnitBoard* board) {
  if (!board) return;
  mChannelMapperDriver = board
                             ->NewChannelMapperDriver(*mStorage, *mConfiguration, this, mNumberOfInputs, mNumberOfMixes,
                                                      eExpansionModuleType(mExpansionModuleId), mExpansionModuleMode)
                             .release();
  if (mUnitMicPreInputDriver) mUnitMicPreInputDriver->CreateNetObjects(*mStorage, this, GetChannelMapper());
  mFDSPDriver = board->GetFDSPDriver();
  mFPGADelayUnit = board->GetDelayUnit();
  mMeteringDriver = board->NewMeteringDriver("Metering Sources", mNumberOfInputs, mNumberOfMixes).release();
  mLinkStatusDriver = board->GetLinkStatusDriver();
}

void cAudioCoreDM::ReleaseBoardDrivers(cUnitBoard* board) {
  if (!board) return;
  mFDSPDriver = nullptr;
  mFPGADelayUnit = nullptr;
  mLinkStatusDriver = nullptr;
}
