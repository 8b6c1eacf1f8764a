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
#include <array>
#include <atomic>
#include <vector>

#include "AudioCoreEvents.h"
#include "MIDI/UnitMIDIAudioCore.h"
#include "DSP/HardwareDriverBases.h"
#include "NetObject.h"
#include "ChannelMapper/ChannelMap.h"
#include "ChannelMapper/ChannelMapperDriver.h"
#include "UnitType.h"
#include "VIDurTypes.h"

class cAECController;
class cAllPassEqIntermediate;
class cAmbientNoiseCompensator;
class cAutoMicMixer;
class cCompressorIntermediate;
class cDelayIntermediate;
class cDelaySettings;
class cDirectOutputGlobal;
class cExpanderReturnMixerDriver;
class cFDSPDriver;
class cFPGAInputProc;
class cFPGAMixProcManager;
class cFPGAMixer;
class cFPGAMonitorProc;
class cGateIntermediate;
class cGraphicEqIntermediate;
class cIPCtlrManagerHolderBase;
class cInputChannel;
class cInputDriverBase;
class cInsertIntermediate;
class cLimiterIntermediate;
class cMeteringDriverBase;
class cMIDISoftControlManager;
class cMixChannel;
class cMixMixerDriver;
class cMixerConfigurationBase;
class cMixerDriver;
class cMonitorManagerDriver;
class cMultiPriorityDucker;
class cNameColourManager;
class cNetObject;
class cNonVolatileStorageManager;
class cParametricEqIntermediate;
class cPlaybackManager;
class cPortBPlusManager;
class cPortBPlusTerrixDriver;
class cPortBSocketType;
class cRoomCombinerController;
class cSideChainPEQIntermediate;
class cUnitBoard;
class cSideChainSelectIntermediate;
class cSignalGeneratorDriver;
class cSocketName;
class cSourceSelectorController;
class cStereoImageIntermediate;
class cUnitMIDIManager;
class cUnitMeteringRepeater;
class cUnitMicPreInputDriver;
class cUnitSceneSafesOrRecallFilter;
class cXOverIntermediate;
class cXOverLevelControl;
class cZerodBInput;
struct sInputSceneSafeRecallFilter;
struct sMixSceneSafeRecallFilter;

class cAudioCoreDM : public cAudioCoreEvents, public cUnitMIDIAudioCore {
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
  cChannelMapper* GetChannelMapper() const;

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
  // The channel mapper assigns the inserts whose returns are in use.
  void AssignInputInsert1(UBYTE input, bool assign) override;
  void AssignInputInsert2(UBYTE input, bool assign) override;
  void AssignZoneInsert(UBYTE zone, bool assign) override;
  // The scene safes of every item (a set flag: the item ignores a recall with method 14),
  // as the unit object derives them from a scene's recall filter; the mixers keep them.
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters);
  void InputRecallFilterChanged(UBYTE input, const sInputSceneSafeRecallFilter& filter);
  void MixRecallFilterChanged(UBYTE zone, const sMixSceneSafeRecallFilter& filter);

  // --- MIDI
  void MIDINewSourceSelectorSource(UBYTE zone, UBYTE source) override;
  void MIDIGetSourceSelectorSource(UBYTE zone) override;
  void MIDIInputMicPreGain(UBYTE input, SWORD gain) override;
  void MIDIInputMicPrePad(UBYTE input, bool on) override;
  void MIDIInputMicPrePP(UBYTE input, bool on) override;
  void MIDIGetMicPreGain(UBYTE input) override;
  void MIDIGetMicPrePad(UBYTE input) override;
  void MIDIGetMicPrePP(UBYTE input) override;
  void MIDIInputTrim(UBYTE input, UWORD trim) override;
  // The trim of an input channel changed (not from MIDI): sent to the MIDI peers.
  void MIDISendInputTrim(UBYTE input) override;
  // A socket's preamplifier gain (1/256 dB), pad or phantom power changed.
  void NewMicPreGain(eAudioSourceType type, UWORD socket, SWORD gain) override;
  void NewMicPrePad(eAudioSourceType type, UWORD socket, bool on) override;
  void NewMicPrePP(eAudioSourceType type, UWORD socket, bool on) override;

  // --- Names and colours (null or 0 out of range)
  const char* GetInputChannelName(UBYTE input) const override;
  const char* GetZoneChannelName(UBYTE zone) const override;
  const char* GetControlGroupChannelName(UBYTE group) const override;
  UBYTE GetInputChannelColour(UBYTE input) const override;
  UBYTE GetZoneChannelColour(UBYTE zone) const override;
  UBYTE GetControlGroupChannelColour(UBYTE group) const override;

  // The channel mapper resets a feedback channel whose source changed.
  void ResetFBAChannel(UBYTE channel) override;

  // --- State, for the unit object, benchmarks and tests
  eZMXUnitType GetUnitType() const { return mUnitType; }
  UBYTE GetNumberOfInputs() const { return mNumberOfInputs; }
  UBYTE GetNumberOfMixes() const { return mNumberOfMixes; }
  UBYTE GetExpansionModuleId() const { return mExpansionModuleId; }
  cMixerConfigurationBase* GetConfiguration() const { return mConfiguration; }
  cFDSPDriver* GetFDSPDriver() const { return mFDSPDriver; }
  cFPGAMixer* GetFPGAMixer() const { return mFPGAMixer.get(); }
  cFPGAInputProc* GetFPGAInputProc() const { return mFPGAInputProc.get(); }
  cFPGAMixProcManager* GetFPGAMixProcManager() const { return mFPGAMixProcManager.get(); }
  cFPGAMonitorProc* GetFPGAMonitorProc() const { return mFPGAMonitorProc.get(); }
  cMixerDriver* GetMixerDriver() const { return mMixerDriver.get(); }
  cMixMixerDriver* GetMixMixerDriver() const { return mMixMixerDriver.get(); }
  cExpanderReturnMixerDriver* GetExpanderReturnMixerDriver() const { return mExpanderReturnMixerDriver.get(); }
  cMultiPriorityDucker* GetDucker() const { return mDucker.get(); }
  cMeteringDriverBase* GetMeteringDriver() const { return mMeteringDriver.get(); }
  cMixFPGAHSLinkStatusDriverBase* GetLinkStatusDriver() const { return mLinkStatusDriver; }
  cChannelMapperDriver* GetChannelMapperDriver() const { return mChannelMapperDriver.get(); }
  cPortBPlusManager* GetPortBManager() const { return mPortBManager.get(); }
  cPortBSocketType* GetPortBSocketType() const { return mPortBSocketType.get(); }
  cPortBPlusTerrixDriver* GetPortBTerrixDriver() const { return mPortBTerrixDriver.get(); }
  cUnitMicPreInputDriver* GetUnitMicPreInputDriver() const { return mUnitMicPreInputDriver; }
  cInputChannel* GetInputChannel(UBYTE input) const {
    return input < MAX_CHANNELS ? mInputStrips[input].mChannel.get() : nullptr;
  }
  cMixChannel* GetMixChannel(UBYTE mix) const {
    return mix < MAX_CHANNELS ? mZoneStrips[mix].mMixChannel.get() : nullptr;
  }
  cMixChannel* GetXOverMixChannel(UBYTE zone, UBYTE way) const;
  cSourceSelectorController* GetSourceSelector(UBYTE zone) const {
    return zone < MAX_CHANNELS ? mZoneStrips[zone].mSourceSelector.get() : nullptr;
  }
  cXOverLevelControl* GetXOverLevelControl(UBYTE zone) const {
    return zone < MAX_CHANNELS ? mZoneStrips[zone].mXOverLevels.get() : nullptr;
  }
  cAmbientNoiseCompensator* GetAmbientNoiseCompensator(UBYTE zone) const {
    return zone < AMBIENT_NOISE_COMPENSATORS ? mZoneStrips[zone].mAmbientNoiseCompensator.get() : nullptr;
  }
  cUnitMeteringRepeater* GetMeteringRepeater() const { return mMeteringRepeater.get(); }
  cNameColourManager* GetInputNameColourManager() const { return mInputNames.get(); }
  cNameColourManager* GetZoneNameColourManager() const { return mZoneNames.get(); }
  cNameColourManager* GetGroupNameColourManager() const { return mGroupNames.get(); }
  cIPCtlrManagerHolderBase* GetIPControllerHolder() const { return mIPControllerHolder.get(); }
  cMIDISoftControlManager* GetMIDISoftControlManager() const { return mMIDISoftControlManager.get(); }
  cUnitMIDIManager* GetUnitMIDIManager() const;
  cAutoMicMixer* GetAutoMicMixer() const { return mAutoMicMixer.get(); }
  cRoomCombinerController* GetRoomCombiner() const { return mRoomCombiner.get(); }
  cAECController* GetAECController() const { return mAECController.load(); }
  cSocketName* GetSocketName() const { return mSocketName.get(); }
  cZerodBInput* GetZerodBInput() const { return mZerodBInput.get(); }
  // Storage address the zone side of the graph is built from (test hook).
  UBYTE* GetStorageRewindPoint() const { return mStorageRewindPoint; }
  // Where the mix channels' storage ended at the build and at the last rebuild (test hook).
  UBYTE* GetZoneSideStorageEndAtBuild() const { return mZoneSideStorageEndAtBuild; }
  UBYTE* GetZoneSideStorageEnd() const { return mZoneSideStorageEnd; }
  // Every intermediate of an input slot (ten kinds) or zone slot (nine kinds), null where
  // the slot is empty, in the order of the data model.
  void GetInputIntermediates(UBYTE input, cNetObject* out[10]) const;
  void GetZoneIntermediates(UBYTE zone, cNetObject* out[9]) const;
  cXOverIntermediate* GetXOverIntermediate(UBYTE zone) const {
    return zone < MAX_CHANNELS ? mZoneStrips[zone].mXOver.mXOver.get() : nullptr;
  }
  // Way intermediates of a zone: kind 0 parametric EQ, 1 graphic EQ, 2 delay, 3 limiter, 4 allpass.
  cNetObject* GetXOverWayIntermediate(UBYTE zone, UBYTE way, int kind) const;

protected:
  // For objects that only take the reports of the channel strips (tests): no graph.
  cAudioCoreDM();

  // What a family builds once it knows its counts: the channel mapper, the mic-pre
  // objects and the board's drivers (the metering driver the board makes is its own).
  void CreateFamilyObjects(cUnitBoard* board);

  // The processing-block intermediates of one input channel; a stereo pair's belong to
  // its left channel. A new block kind is one more member here (and in All).
  struct sInputBlocks {
    static const int COUNT = 10;
    // In the order of the data model, which is also the order they go in.
    tOwned<cStereoImageIntermediate> mStereoImage;
    tOwned<cSideChainPEQIntermediate> mGateSideChainFilter;
    tOwned<cGateIntermediate> mGate;
    tOwned<cInsertIntermediate> mInsert1;
    tOwned<cInsertIntermediate> mInsert2;
    tOwned<cParametricEqIntermediate> mParametricEQ;
    tOwned<cCompressorIntermediate> mCompressor;
    tOwned<cSideChainSelectIntermediate> mGateSideChainSelect;
    tOwned<cSideChainSelectIntermediate> mCompressorSideChainSelect;
    tOwned<cDelayIntermediate> mDelay;

    std::array<cNetObject*, COUNT> All() const;
    // Every block goes, in member order.
    void Clear();
  };
  // The same for a zone.
  struct sZoneBlocks {
    static const int COUNT = 9;
    tOwned<cParametricEqIntermediate> mParametricEQ;
    tOwned<cParametricEqIntermediate> mSecondParametricEQ;
    tOwned<cGraphicEqIntermediate> mGraphicEQ;
    tOwned<cCompressorIntermediate> mCompressor;
    tOwned<cSideChainSelectIntermediate> mSideChainSelect;
    tOwned<cInsertIntermediate> mInsert;
    tOwned<cDelayIntermediate> mDelay;
    tOwned<cLimiterIntermediate> mLimiter;
    tOwned<cAllPassEqIntermediate> mAllPass;

    std::array<cNetObject*, COUNT> All() const;
    void Clear();
  };
  // A zone's crossover: its intermediate and the blocks of each way.
  struct sXOverBlocks {
    struct sWay {
      static const int COUNT = 5;
      tOwned<cParametricEqIntermediate> mParametricEQ;
      tOwned<cGraphicEqIntermediate> mGraphicEQ;
      tOwned<cDelayIntermediate> mDelay;
      tOwned<cLimiterIntermediate> mLimiter;
      tOwned<cAllPassEqIntermediate> mAllPass;

      std::array<cNetObject*, COUNT> All() const;
    };
    tOwned<cXOverIntermediate> mXOver;
    sWay mWays[MAX_XOVER_WAYS];

    // The intermediate, then every way in order.
    void Clear();
  };
  // What the core owns for input channel i.
  struct sInputStrip {
    tOwned<cInputChannel> mChannel;
    sInputBlocks mBlocks;
  };
  // What it owns for zone z and for mix slot z (a zone in use or an unused mix).
  struct sZoneStrip {
    tOwned<cMixChannel> mMixChannel;  // mix slot z
    std::vector<tOwned<cMixChannel>> mXOverWays;
    sZoneBlocks mBlocks;
    sXOverBlocks mXOver;
    tOwned<cSourceSelectorController> mSourceSelector;
    tOwned<cXOverLevelControl> mXOverLevels;
    tOwned<cAmbientNoiseCompensator> mAmbientNoiseCompensator;

    // The crossover way channels go, in way order.
    void ClearXOverWays();
  };

  // The parts of the build, in the order CreateAudioCoreObjects runs them.
  void CreateInputIntermediates();
  // The blocks of a mono input or of a stereo pair (on its left input).
  void CreateInputBlocks(UBYTE input, bool stereo);
  void DestroyInputIntermediates(UBYTE input);
  void LinkInputDattens(UBYTE firstInput, bool remove);
  void CreateZoneMixChannels(bool recreate);
  void CreateXOverAndUnusedMixChannels(bool recreate);
  void CreateZoneIntermediates();
  void CreateZoneBlocks(UBYTE zone, bool stereo);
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

  eZMXUnitType mUnitType = NUMBER_OF_ZMX_UNIT_TYPES;
  UBYTE mNumberOfInputs = 0;
  UBYTE mNumberOfMixes = 0;

  tOwned<cChannelMapperDriver> mChannelMapperDriver;
  cUnitMicPreInputDriver* mUnitMicPreInputDriver;  // not owned
  cMixFPGAHSLinkStatusDriverBase* mLinkStatusDriver = nullptr;  // the board's
  tOwned<cPortBPlusManager> mPortBManager;
  tOwned<cPortBSocketType> mPortBSocketType;
  tOwned<cInputDriverBase> mExpansionPortDriver;  // built-in expansion port (64-channel hardware only)
  tOwned<cPortBPlusTerrixDriver> mPortBTerrixDriver;
  cFDSPDriver* mFDSPDriver = nullptr;  // the board's
  tOwned<cFPGAMixer> mFPGAMixer;
  tOwned<cFPGAInputProc> mFPGAInputProc;
  tOwned<cFPGAMixProcManager> mFPGAMixProcManager;
  tOwned<cFPGAMonitorProc> mFPGAMonitorProc;
  cFPGADelayUnitBase* mFPGADelayUnit = nullptr;  // the board's
  tOwned<cMultiPriorityDucker> mDucker;
  tOwned<cMixerDriver> mMixerDriver;
  tOwned<cMixMixerDriver> mMixMixerDriver;
  tOwned<cExpanderReturnMixerDriver> mExpanderReturnMixerDriver;
  std::array<tOwned<cSignalGeneratorDriver>, SIGNAL_GENERATORS> mSignalGenerators;
  tOwned<cMonitorManagerDriver> mMonitorManagerDriver;

  tOwned<cMeteringDriverBase> mMeteringDriver;
  tOwned<cDirectOutputGlobal> mDirectOutputGlobal;
  UBYTE* mStorageRewindPoint = nullptr;
  UBYTE* mZoneSideStorageEndAtBuild = nullptr;
  UBYTE* mZoneSideStorageEnd = nullptr;
  std::array<sInputStrip, MAX_CHANNELS> mInputStrips;
  std::array<sZoneStrip, MAX_CHANNELS> mZoneStrips;
  static_assert(AMBIENT_NOISE_COMPENSATORS == MAX_CHANNELS, "one compensator per zone strip");

  tOwned<cDelaySettings> mDelaySettings;
  // Ticked on the action tick thread without the registry lock: it reads the pointer.
  tOwned<cAECController> mAECControllerOwner;
  std::atomic<cAECController*> mAECController{nullptr};
  UBYTE mExpansionModuleId = NO_EXPANSION_MODULE;
  eAEC16Mode mExpansionModuleMode = AEC16_MODE_DEFAULT;
  tOwned<cUnitMeteringRepeater> mMeteringRepeater;
  tOwned<cIPCtlrManagerHolderBase> mIPControllerHolder;
  tOwned<cNameColourManager> mInputNames;
  tOwned<cNameColourManager> mZoneNames;
  tOwned<cNameColourManager> mGroupNames;
  tOwned<cSocketName> mSocketName;
  tOwned<cZerodBInput> mZerodBInput;
  tOwned<cMIDISoftControlManager> mMIDISoftControlManager;
  tOwned<cUnitMIDIManager> mUnitMIDIManager;
  // The safes every object keeps from start-up until a scene's own are handed over: none,
  // so a status recall applies everything.
  std::unique_ptr<cUnitSceneSafesOrRecallFilter> mStartupSafes;
  tOwned<cAutoMicMixer> mAutoMicMixer;
  tOwned<cRoomCombinerController> mRoomCombiner;

private:
  // Held by TickEvent; destruction takes it once to stop the ticks for good.
  QMutex mTickLock;
  bool mTicksEnabled = true;
};
