#pragma once
// The root of a unit's audio engine: creates, owns and destroys every object of the
// processing graph (DSP processor objects, mixers, input and zone channels, the
// intermediates of each processing block, names and colours, source selectors, metering,
// room combining and the MIDI managers), polls the hardware drivers on the action tick
// and rebuilds parts of the graph when the mixer configuration changes.
//
// Object names are the addresses other units, controllers and the PC use: they follow
// the formats below character for character.
//
// Hardware families derive from it: they set the channel counts, create their drivers
// and then call the base CreateAudioCoreObjects.
//
// Threads: construction, Initialise and the hooks run where the unit object's start-up
// and message handlers run (the syscall thread under the registry lock once started);
// TickEvent runs on the action tick thread and reaches only the drivers, never a mix
// channel or an intermediate that a hook destroys.
#include <QMutex>
#include <atomic>

#include "StandIns/ChannelMapperStandIn.h"
#include "DSP/HardwareDriverBases.h"
#include "UnitType.h"
#include "VIDurTypes.h"

class cAECControllerStandIn;
class cAllPassEqIntermediateStandIn;
class cAmbientNoiseCompensatorStandIn;
class cAutoMicMixerStandIn;
class cCompressorIntermediateStandIn;
class cDelayIntermediateStandIn;
class cDelaySettingsStandIn;
class cDirectOutputGlobal;
class cExpanderReturnMixerDriver;
class cFDSPDriver;
class cFPGAInputProc;
class cFPGAMixProcManager;
class cFPGAMixer;
class cFPGAMonitorProc;
class cGateIntermediateStandIn;
class cGraphicEqIntermediateStandIn;
class cIPCtlrManagerHolderBaseStandIn;
class cInputChannel;
class cInputDriverBase;
class cInsertIntermediate;
class cLimiterIntermediateStandIn;
class cMeteringDriverBase;
class cMIDISoftControlManagerStandIn;
class cMixChannel;
class cMixMixerDriver;
class cMixerConfigurationBase;
class cMixerDriver;
class cMonitorManagerDriver;
class cMultiPriorityDuckerStandIn;
class cNameColourManager;
class cNetObject;
class cNonVolatileStorageManager;
class cParametricEqIntermediateStandIn;
class cPlaybackManager;
class cPortBPlusManagerStandIn;
class cPortBPlusTerrixDriverStandIn;
class cPortBSocketTypeStandIn;
class cRoomCombinerControllerStandIn;
class cSideChainPEQIntermediateStandIn;
class cUnitBoard;
class cSideChainSelectIntermediateStandIn;
class cSignalGeneratorDriverStandIn;
class cSocketNameStandIn;
class cSourceSelectorController;
class cStereoImageIntermediateStandIn;
class cUnitMIDIManager;
class cUnitMIDIManagerStandIn;
class cUnitMeteringRepeater;
class cUnitMicPreInputDriver;
class cUnitSceneSafesOrRecallFilter;
class cXOverIntermediateStandIn;
class cXOverLevelControlStandIn;
class cZerodBInput;
struct sInputSceneSafeRecallFilter;
struct sMixSceneSafeRecallFilter;

class cAudioCoreDM {
public:
  static const int MAX_CHANNELS = 64;
  static const int MAX_XOVER_WAYS = 4;
  static const int SIGNAL_GENERATORS = 8;
  static const int NAMED_INPUTS = 64;
  static const int NAMED_ZONES = 64;
  static const int NAMED_GROUPS = 32;
  static const int AMBIENT_NOISE_COMPENSATORS = 64;
  static const UBYTE NO_EXPANSION_MODULE = 63;
  static const UBYTE AEC_EXPANSION_MODULE = 1;
  static const UWORD TRIM_OF_MISSING_CHANNEL = 0x8000;

  cAudioCoreDM(cSPIMasterBase* spi, cHWGPIODriverBase* gpio, cNonVolatileStorageManager& storage,
               cMixerConfigurationBase& configuration, cUnitMicPreInputDriver* micPre);
  virtual ~cAudioCoreDM();
  cAudioCoreDM(const cAudioCoreDM&) = delete;
  cAudioCoreDM& operator=(const cAudioCoreDM&) = delete;

  // Action tick thread, every 20 ms.
  virtual void TickEvent();
  virtual void CreateAudioCoreObjects(cEthernetSwitchSetup* setup);

  void Initialise(cEthernetSwitchSetup* setup, cPlaybackManager* playback);
  void CreateNetObjects(cNonVolatileStorageManager& storage);
  void CreateExpansionModuleObjects();
  cChannelMapperStandIn* GetChannelMapper() const;

  // Set by the unit object before Initialise.
  void SetExpansionModule(UBYTE identifier, eAEC16Mode mode) {
    mExpansionModuleId = identifier;
    mExpansionModuleMode = mode;
  }

  // --- Configuration hooks
  void MixerConfigAboutToChange();
  void MixerConfigChanged();
  void CurrentSettingsRestoredAfterMixerConfigChanged();
  void StereosChanged();
  void RefreshSideChainSources();
  void InputStereoChanged(UBYTE pair);
  void ZoneStereoChanged(UBYTE pair);
  void AssignInputInsert1(UBYTE input, bool assign);
  void AssignInputInsert2(UBYTE input, bool assign);
  void AssignZoneInsert(UBYTE zone, bool assign);
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters);
  void InputRecallFilterChanged(UBYTE input, const sInputSceneSafeRecallFilter& filter);
  void MixRecallFilterChanged(UBYTE zone, const sMixSceneSafeRecallFilter& filter);

  // --- MIDI
  void MIDINewSourceSelectorSource(UBYTE zone, UBYTE source);
  void MIDIGetSourceSelectorSource(UBYTE zone);
  void MIDIInputMicPreGain(UBYTE input, SWORD gain);
  void MIDIInputMicPrePad(UBYTE input, bool on);
  void MIDIInputMicPrePP(UBYTE input, bool on);
  void MIDIGetMicPreGain(UBYTE input);
  void MIDIGetMicPrePad(UBYTE input);
  void MIDIGetMicPrePP(UBYTE input);
  void MIDIInputTrim(UBYTE input, UWORD trim);
  // The trim of an input channel changed (not from MIDI): sent to the MIDI peers.
  virtual void MIDISendInputTrim(UBYTE input);
  // A socket's preamplifier gain (1/256 dB), pad or phantom power changed.
  virtual void NewMicPreGain(eAudioSourceType type, UWORD socket, SWORD gain);
  virtual void NewMicPrePad(eAudioSourceType type, UWORD socket, bool on);
  virtual void NewMicPrePP(eAudioSourceType type, UWORD socket, bool on);

  // --- Names and colours (null or 0 out of range)
  const char* GetInputChannelName(UBYTE input) const;
  const char* GetZoneChannelName(UBYTE zone) const;
  const char* GetControlGroupChannelName(UBYTE group) const;
  UBYTE GetInputChannelColour(UBYTE input) const;
  UBYTE GetZoneChannelColour(UBYTE zone) const;
  UBYTE GetControlGroupChannelColour(UBYTE group) const;

  void ResetFBAChannel(UBYTE channel);

  // --- State, for the unit object, benchmarks and tests
  eZMXUnitType GetUnitType() const { return mUnitType; }
  UBYTE GetNumberOfInputs() const { return mNumberOfInputs; }
  UBYTE GetNumberOfMixes() const { return mNumberOfMixes; }
  UBYTE GetExpansionModuleId() const { return mExpansionModuleId; }
  cMixerConfigurationBase* GetConfiguration() const { return mConfiguration; }
  cFDSPDriver* GetFDSPDriver() const { return mFDSPDriver; }
  cFPGAMixer* GetFPGAMixer() const { return mFPGAMixer; }
  cFPGAInputProc* GetFPGAInputProc() const { return mFPGAInputProc; }
  cFPGAMixProcManager* GetFPGAMixProcManager() const { return mFPGAMixProcManager; }
  cFPGAMonitorProc* GetFPGAMonitorProc() const { return mFPGAMonitorProc; }
  cMixerDriver* GetMixerDriver() const { return mMixerDriver; }
  cMixMixerDriver* GetMixMixerDriver() const { return mMixMixerDriver; }
  cExpanderReturnMixerDriver* GetExpanderReturnMixerDriver() const { return mExpanderReturnMixerDriver; }
  cMultiPriorityDuckerStandIn* GetDucker() const { return mDucker; }
  cMeteringDriverBase* GetMeteringDriver() const { return mMeteringDriver; }
  cMixFPGAHSLinkStatusDriverBase* GetLinkStatusDriver() const { return mLinkStatusDriver; }
  cChannelMapperDriver* GetChannelMapperDriver() const { return mChannelMapperDriver; }
  cPortBPlusManagerStandIn* GetPortBManager() const { return mPortBManager; }
  cPortBSocketTypeStandIn* GetPortBSocketType() const { return mPortBSocketType; }
  cPortBPlusTerrixDriverStandIn* GetPortBTerrixDriver() const { return mPortBTerrixDriver; }
  cUnitMicPreInputDriver* GetUnitMicPreInputDriver() const { return mUnitMicPreInputDriver; }
  cInputChannel* GetInputChannel(UBYTE input) const { return input < MAX_CHANNELS ? mInputChannels[input] : nullptr; }
  cMixChannel* GetMixChannel(UBYTE mix) const { return mix < MAX_CHANNELS ? mMixChannels[mix] : nullptr; }
  cMixChannel* GetXOverMixChannel(UBYTE zone, UBYTE way) const;
  cSourceSelectorController* GetSourceSelector(UBYTE zone) const {
    return zone < MAX_CHANNELS ? mSourceSelectors[zone] : nullptr;
  }
  cXOverLevelControlStandIn* GetXOverLevelControl(UBYTE zone) const {
    return zone < MAX_CHANNELS ? mXOverLevelControls[zone] : nullptr;
  }
  cAmbientNoiseCompensatorStandIn* GetAmbientNoiseCompensator(UBYTE zone) const {
    return zone < AMBIENT_NOISE_COMPENSATORS ? mAmbientNoiseCompensators[zone] : nullptr;
  }
  cUnitMeteringRepeater* GetMeteringRepeater() const { return mMeteringRepeater; }
  cNameColourManager* GetInputNameColourManager() const { return mInputNames; }
  cNameColourManager* GetZoneNameColourManager() const { return mZoneNames; }
  cNameColourManager* GetGroupNameColourManager() const { return mGroupNames; }
  cIPCtlrManagerHolderBaseStandIn* GetIPControllerHolder() const { return mIPControllerHolder; }
  cMIDISoftControlManagerStandIn* GetMIDISoftControlManager() const { return mMIDISoftControlManager; }
  cUnitMIDIManager* GetUnitMIDIManager() const;
  cAutoMicMixerStandIn* GetAutoMicMixer() const { return mAutoMicMixer; }
  cRoomCombinerControllerStandIn* GetRoomCombiner() const { return mRoomCombiner; }
  cAECControllerStandIn* GetAECController() const { return mAECController.load(); }
  cSocketNameStandIn* GetSocketName() const { return mSocketName; }
  cZerodBInput* GetZerodBInput() const { return mZerodBInput; }
  // Storage address the zone side of the graph is built from (test hook).
  UBYTE* GetStorageRewindPoint() const { return mStorageRewindPoint; }
  // Where the mix channels' storage ended at the build and at the last rebuild (test hook).
  UBYTE* GetZoneSideStorageEndAtBuild() const { return mZoneSideStorageEndAtBuild; }
  UBYTE* GetZoneSideStorageEnd() const { return mZoneSideStorageEnd; }
  // Every intermediate of an input slot (ten kinds) or zone slot (nine kinds), null where
  // the slot is empty, in the order of the data model.
  void GetInputIntermediates(UBYTE input, cNetObject* out[10]) const;
  void GetZoneIntermediates(UBYTE zone, cNetObject* out[9]) const;
  cXOverIntermediateStandIn* GetXOverIntermediate(UBYTE zone) const {
    return zone < MAX_CHANNELS ? mXOverIntermediates[zone] : nullptr;
  }
  // Way intermediates of a zone: kind 0 parametric EQ, 1 graphic EQ, 2 delay, 3 limiter, 4 allpass.
  cNetObject* GetXOverWayIntermediate(UBYTE zone, UBYTE way, int kind) const;

protected:
  // For objects that only take the reports of the channel strips (tests): no graph.
  cAudioCoreDM();

  // What a family builds once it knows its counts: the channel mapper, the mic-pre
  // objects and the board's drivers (the metering driver the board makes is its own).
  void CreateFamilyObjects(cUnitBoard* board);
  // The board's drivers outlive the audio core: forget them before it goes.
  void ReleaseBoardDrivers(cUnitBoard* board);

  // The parts of the build, in the order CreateAudioCoreObjects runs them.
  void CreateInputIntermediates();
  void CreateMonoInputIntermediates(UBYTE input);
  void CreateStereoInputIntermediates(UBYTE input);
  void DestroyInputIntermediates(UBYTE input);
  void LinkInputDattens(UBYTE firstInput, bool remove);
  void CreateZoneMixChannels(bool recreate);
  void CreateXOverAndUnusedMixChannels(bool recreate);
  void CreateZoneIntermediates();
  void CreateMonoZoneIntermediates(UBYTE zone);
  void CreateStereoZoneIntermediates(UBYTE zone);
  void DestroyZoneIntermediates(UBYTE zone);
  void CreateXOverIntermediates();
  void CreateXOverIntermediatesForZone(UBYTE zone, UBYTE ways, bool stereo);
  void DestroyXOverIntermediates(UBYTE zone);
  void DestroyAllZoneSide();
  void RecreateMixChannelsandIntermediates();
  // A MIDI mic-pre request for an input: the driver that owns its socket, or null.
  cInputDriverBase* MicPreDriverFor(UBYTE input, UWORD& socket) const;
  // Tell the system builder that names it has seen may be gone.
  static void ForgetCachedHandles();

  // Given to the constructor, not owned.
  cSPIMasterBase* mSPIMaster;
  cHWGPIODriverBase* mHWGPIODriver;
  cMixerConfigurationBase* mConfiguration;
  cNonVolatileStorageManager* mStorage;

  eZMXUnitType mUnitType;
  UBYTE mNumberOfInputs;
  UBYTE mNumberOfMixes;

  cChannelMapperDriver* mChannelMapperDriver;
  cUnitMicPreInputDriver* mUnitMicPreInputDriver;  // not owned
  cMixFPGAHSLinkStatusDriverBase* mLinkStatusDriver;
  cPortBPlusManagerStandIn* mPortBManager;
  cPortBSocketTypeStandIn* mPortBSocketType;
  cInputDriverBase* mExpansionPortDriver;  // built-in expansion port (64-channel hardware only)
  cPortBPlusTerrixDriverStandIn* mPortBTerrixDriver;
  cFDSPDriver* mFDSPDriver;
  cFPGAMixer* mFPGAMixer;
  cFPGAInputProc* mFPGAInputProc;
  cFPGAMixProcManager* mFPGAMixProcManager;
  cFPGAMonitorProc* mFPGAMonitorProc;
  cFPGADelayUnitBase* mFPGADelayUnit;
  cMultiPriorityDuckerStandIn* mDucker;
  cMixerDriver* mMixerDriver;
  cMixMixerDriver* mMixMixerDriver;
  cExpanderReturnMixerDriver* mExpanderReturnMixerDriver;
  cSignalGeneratorDriverStandIn* mSignalGenerators[SIGNAL_GENERATORS];
  cMonitorManagerDriver* mMonitorManagerDriver;

  cMeteringDriverBase* mMeteringDriver;
  cInputChannel* mInputChannels[MAX_CHANNELS];
  cDirectOutputGlobal* mDirectOutputGlobal;
  UBYTE* mStorageRewindPoint;
  UBYTE* mZoneSideStorageEndAtBuild;
  UBYTE* mZoneSideStorageEnd;
  cMixChannel* mMixChannels[MAX_CHANNELS];
  cMixChannel** mXOverMixChannels[MAX_CHANNELS];
  UBYTE mXOverMixChannelCounts[MAX_CHANNELS];

  cStereoImageIntermediateStandIn* mStereoImageIntermediates[MAX_CHANNELS];
  cSideChainPEQIntermediateStandIn* mGateSideChainFilterIntermediates[MAX_CHANNELS];
  cGateIntermediateStandIn* mGateIntermediates[MAX_CHANNELS];
  cInsertIntermediate* mInsert1Intermediates[MAX_CHANNELS];
  cInsertIntermediate* mInsert2Intermediates[MAX_CHANNELS];
  cParametricEqIntermediateStandIn* mInputPEQIntermediates[MAX_CHANNELS];
  cCompressorIntermediateStandIn* mInputCompressorIntermediates[MAX_CHANNELS];
  cSideChainSelectIntermediateStandIn* mGateSideChainSelectIntermediates[MAX_CHANNELS];
  cSideChainSelectIntermediateStandIn* mCompressorSideChainSelectIntermediates[MAX_CHANNELS];
  cDelayIntermediateStandIn* mInputDelayIntermediates[MAX_CHANNELS];

  cParametricEqIntermediateStandIn* mZonePEQIntermediates[MAX_CHANNELS];
  cParametricEqIntermediateStandIn* mZoneSecondPEQIntermediates[MAX_CHANNELS];
  cGraphicEqIntermediateStandIn* mZoneGEQIntermediates[MAX_CHANNELS];
  cCompressorIntermediateStandIn* mZoneCompressorIntermediates[MAX_CHANNELS];
  cSideChainSelectIntermediateStandIn* mZoneSideChainSelectIntermediates[MAX_CHANNELS];
  cInsertIntermediate* mZoneInsertIntermediates[MAX_CHANNELS];
  cDelayIntermediateStandIn* mZoneDelayIntermediates[MAX_CHANNELS];
  cLimiterIntermediateStandIn* mZoneLimiterIntermediates[MAX_CHANNELS];
  cAllPassEqIntermediateStandIn* mZoneAllPassIntermediates[MAX_CHANNELS];

  cDelaySettingsStandIn* mDelaySettings;
  std::atomic<cAECControllerStandIn*> mAECController;
  UBYTE mExpansionModuleId;
  eAEC16Mode mExpansionModuleMode;
  cSourceSelectorController* mSourceSelectors[MAX_CHANNELS];
  cUnitMeteringRepeater* mMeteringRepeater;
  cIPCtlrManagerHolderBaseStandIn* mIPControllerHolder;
  cNameColourManager* mInputNames;
  cNameColourManager* mZoneNames;
  cNameColourManager* mGroupNames;
  cSocketNameStandIn* mSocketName;
  cZerodBInput* mZerodBInput;
  cMIDISoftControlManagerStandIn* mMIDISoftControlManager;
  cUnitMIDIManagerStandIn* mUnitMIDIManager;

  cXOverIntermediateStandIn* mXOverIntermediates[MAX_CHANNELS];
  cParametricEqIntermediateStandIn* mXOverPEQIntermediates[MAX_CHANNELS][MAX_XOVER_WAYS];
  cGraphicEqIntermediateStandIn* mXOverGEQIntermediates[MAX_CHANNELS][MAX_XOVER_WAYS];
  cDelayIntermediateStandIn* mXOverDelayIntermediates[MAX_CHANNELS][MAX_XOVER_WAYS];
  cLimiterIntermediateStandIn* mXOverLimiterIntermediates[MAX_CHANNELS][MAX_XOVER_WAYS];
  cAllPassEqIntermediateStandIn* mXOverAllPassIntermediates[MAX_CHANNELS][MAX_XOVER_WAYS];
  cAmbientNoiseCompensatorStandIn* mAmbientNoiseCompensators[AMBIENT_NOISE_COMPENSATORS];
  cAutoMicMixerStandIn* mAutoMicMixer;
  cXOverLevelControlStandIn* mXOverLevelControls[MAX_CHANNELS];
  cRoomCombinerControllerStandIn* mRoomCombiner;

private:
  void ClearSlots();

  // Held by TickEvent; destruction takes it once to stop the ticks for good.
  QMutex mTickLock;
  bool mTicksEnabled;
};
