#pragma once
// The input-to-zone mixer "Mixer": crosspoints from every input to every zone with input,
// zone, send and control-group gains and mutes, stereo pairs, balance, ducking and the
// muting of combined zones. Every change becomes crosspoint gains (written into the FPGA
// mixer) and one output coefficient per zone (written into the zone's mix processor).
// Its parameters: sMixerRows (MixerRows.h).
#include <memory>

#include "MixerCommon.h"
#include "PanLookupTable.h"
#include "ProcessingBlocks/DuckedMixer.h"

class cFPGAMixer;
class cFPGAMixProc;
class cMixerConfigurationBase;
class cMixerDriver;
class cMultiPriorityDucker;
class cNonVolatileStorageManager;
class cUnitMIDIOutput;

class cMixer : public cMixerNetObject, public sMixerRows, public cDuckedMixer {
public:
  static constexpr UWORD START_SENTINEL = 0xBFBC;
  static constexpr UWORD END_SENTINEL = 0xC0B0;
  static constexpr UBYTE STATUS_VERSION = nMixer::STATUS_VERSION;

  struct sInputAttributes {
    sGainXFade mInputGain;
    bool mInputMute;
    sGainXFade mSendGain[MAX_ZONES];
    bool mSendMute[MAX_ZONES];
    bool mSendOn[MAX_ZONES];
    bool mXpointGroups[MAX_ZONES][NUMBER_OF_GROUPS];
    bool mInputGroups[NUMBER_OF_GROUPS];
    void Reset();
  };

  struct sOutputAttributes {
    sGainXFade mZoneGain;
    bool mZoneMute;
    bool mPolarity;
    bool mZoneGroups[NUMBER_OF_GROUPS];
    GAIN mLeftBalanceGain;
    GAIN mRightBalanceGain;
    UBYTE mBalance;
    void Reset();
  };

  cMixer(cMixerDriver* driver, cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
         UBYTE inputs, UBYTE zones, cMultiPriorityDucker* ducker);

  void ActionTick() override;

  // Hooks of the audio core, the room combiner and the ducker.
  void InputStereoChanged(UBYTE pair);
  void ZoneStereoChanged(UBYTE pair);
  // Every total, crosspoint and zone output recomputed (after a configuration change).
  void MixerConfigurationChanged();
  void ZoneIsCombined(bool combined, UBYTE zone);
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters);
  void CalculateZoneXpointGains(UBYTE zone) override;

  // MIDI: a right member of a pair is set through its left one; a change from MIDI is
  // informed but not sent back to MIDI.
  void SetUnitMIDIManager(cUnitMIDIOutput* manager);
  void SyncMIDIStashes();
  void MIDIGetInputMute(UBYTE input);
  void MIDIGetInputGain(UBYTE input);
  void MIDIGetOutputMute(UBYTE zone);
  void MIDIGetOutputGain(UBYTE zone);
  void MIDIGetGroupMute(UBYTE group);
  void MIDIGetGroupGain(UBYTE group);
  void MIDIGetInputSendMute(UBYTE input, UBYTE zone);
  void MIDIGetInputSendGain(UBYTE input, UBYTE zone);
  void MIDISetInputMainGain(UBYTE input, UWORD code);
  void MIDISetInputMainMute(UBYTE input, bool mute);
  void MIDISetInputSendGain(UBYTE input, UBYTE zone, UWORD code);
  void MIDISetInputSendMute(UBYTE input, UBYTE zone, bool mute);
  void MIDISetOutputMainGain(UBYTE zone, UWORD code);
  void MIDISetOutputMainMute(UBYTE zone, bool mute);
  void MIDISetGroupGain(UBYTE group, UWORD code);
  void MIDISetGroupMute(UBYTE group, bool mute);

  // The 32 group bits of crosspoint index (input x 64 + zone), group g in bit g.
  ULONG GetMatrixAssignBitwiseInt(UWORD index) const;

  // State, for the driver's users and tests.
  UBYTE GetNumberOfInputs() const { return mInputs; }
  UBYTE GetNumberOfZones() const { return mZones; }
  GAIN GetXpointGain(UBYTE input, UBYTE zone) const { return mXpointGain[Index(input, zone)]; }
  GAIN GetTotalInputGain(UBYTE input) const { return mTotalInputGain[input]; }
  GAIN GetTotalSendGain(UBYTE input, UBYTE zone) const { return mTotalSendGain[Index(input, zone)]; }
  GAIN GetTotalZoneGain(UBYTE zone) const { return mTotalZoneGain[zone]; }
  const sInputAttributes& GetInput(UBYTE input) const { return mInputAttributes[input]; }
  const sOutputAttributes& GetZone(UBYTE zone) const { return mOutputAttributes[zone]; }
  const sGainXFade& GetGroupGain(UBYTE group) const { return mGroupGains[group]; }
  bool GetGroupMute(UBYTE group) const { return mGroupMutes[group]; }
  VX_NET_DATA_SCALE GetStatusLength() const override;

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  // MIDI peers are shown where a gain is heading.
  bool GetParameterFor(const sParameter& parameter, cVIDurMessage& value, eParameterOrigin origin) const override;
  int DimensionSize(UBYTE dimension) const override;
  void ReportOutOfRange(const cVIDurMessage& message) const override;

  void FillStatus() override;
  void StatusLayout(cStatusCodec& codec) override;
  void ApplyStatus(bool all) override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  static int Index(int input, int zone) { return input * MAX_ZONES + zone; }
  // Offset of a crosspoint's method from its row's base.
  static VX_NET_DATA_SCALE SendIndex(int input, int zone) { return VX_NET_DATA_SCALE(Index(input, zone)); }

  // Totals and crosspoints.
  void CalculateTotalInputMainGain(UBYTE input);
  void CalculateTotalMatrixMainGain(UBYTE input, UBYTE zone);
  void CalculateTotalOutputMainGain(UBYTE zone);
  GAIN CalculateGain(UBYTE input, UBYTE zone) const;
  void CalculateAndSetGains(UBYTE input, UBYTE zone);
  void SetMixGain(UBYTE zone);
  void RecalculateEverything();
  bool IsInputChannelMutedByGroup(UBYTE input) const;
  bool IsMatrixChannelMutedByGroup(UBYTE input, UBYTE zone) const;
  bool IsOutputChannelMutedByGroup(UBYTE zone) const;

  // Stereo helpers: a right member is the odd member of a stereo pair.
  bool IsLeftInput(UBYTE input) const;
  bool IsRightInput(UBYTE input) const;
  UBYTE LeftInput(UBYTE input) const { return IsRightInput(input) ? UBYTE(input - 1) : input; }
  bool IsLeftZone(UBYTE zone) const { return IsLeftZoneOf(zone, mZones); }
  // Members of the block of (input, zone), in the order (i, z), (i, z + 1), (i + 1, z), (i + 1, z + 1).
  int BlockMembers(UBYTE input, UBYTE zone, UBYTE inputs[4], UBYTE zones[4]) const;

  // Setters of the parameter table (pair rules applied by the callers).
  void SetMatrixGain(UBYTE input, UBYTE zone, GAIN gain);
  void SetMatrixTime(UBYTE input, UBYTE zone, UWORD time);
  void SetMatrixMute(UBYTE input, UBYTE zone, bool mute);
  void SetMatrixOn(UBYTE input, UBYTE zone, bool on);
  void SetRawGain(UBYTE input, UBYTE zone, GAIN gain, bool inform);
  void SetInputGain(UBYTE input, GAIN gain);
  void SetInputTime(UBYTE input, UWORD time);
  void SetInputMute(UBYTE input, bool mute);
  void SetInputGroup(UBYTE input, UBYTE group, bool member);
  void SetOutputGain(UBYTE zone, GAIN gain);
  void SetOutputPolarity(UBYTE zone, bool polarity);
  void SetOutputTime(UBYTE zone, UWORD time);
  void SetOutputMute(UBYTE zone, bool mute);
  void SetOutputGroup(UBYTE zone, UBYTE group, bool member);
  void SetOutputBalance(UBYTE zone, UBYTE position);
  void SetGroupGain(UBYTE group, GAIN gain);
  void SetGroupMute(UBYTE group, bool mute);
  void SetMatrixGroupAssign(UBYTE input, UBYTE zone, const UBYTE* flags);
  void RecalculateInputs(UBYTE input);

  // The gain a gain parameter fades (send level, input, zone or group gain); nullptr for others.
  const sGainXFade* FadedGain(const sParameter& parameter) const;

  // Informs.
  void InformGain(VX_NET_DATA_SCALE method, GAIN gain) { InformOwnUWORD(method, GainToUWORD(gain)); }
  void InformXpointGroups(UBYTE input, UBYTE zone);

  // Scene recall of one gain: informs unless a crossfade starts.
  void RecallGain(sGainXFade& gain, GAIN value, bool all, VX_NET_DATA_SCALE method);
  // Scene recall of a gain with its time and mute: the time first, then the gain and the
  // mute where recallable.
  struct sFaderMethods {
    VX_NET_DATA_SCALE mGain;
    VX_NET_DATA_SCALE mTime;
    VX_NET_DATA_SCALE mMute;
  };
  void RecallFader(const nMixer::sFaderRecord& record, sGainXFade& gain, bool& mute, const sFaderMethods& methods,
                   bool gainRecallable, bool muteRecallable, bool all);

  cMixerDriver* mDriver;
  UBYTE mInputs;
  UBYTE mZones;
  GAIN mXpointGain[MAX_INPUTS * MAX_ZONES];
  UBYTE* mStartSentinel;
  sInputAttributes* mInputAttributes;
  sOutputAttributes* mOutputAttributes;
  sGainXFade* mGroupGains;
  bool* mGroupMutes;
  UBYTE* mEndSentinel;
  GAIN mTotalInputGain[MAX_INPUTS];
  GAIN mTotalSendGain[MAX_INPUTS * MAX_ZONES];
  GAIN mTotalZoneGain[MAX_ZONES];
  cUnitMIDIOutput* mMIDIManager;
  cPanLookup mPanLookup;
  cMultiPriorityDucker* mDucker;
  bool mCombined[MAX_ZONES];
  std::unique_ptr<sStatus> mStatus;
};

// Owns "Mixer" and writes its coefficients.
class cMixerDriver : public cAudioDriver {
public:
  cMixerDriver(cNonVolatileStorageManager& storage, cFPGAMixer* mixer, cFPGAMixProc* mixProcessor,
               cMixerConfigurationBase& configuration, UBYTE inputs, UBYTE zones, cMultiPriorityDucker* ducker);
  ~cMixerDriver() override;

  // Crosspoint coefficient: 0 below -26603, else GetCoeffS4d27(gain) >> 4, source index 0.
  void SetMatrixGain(UBYTE input, UBYTE zone, GAIN gain);
  // Zone output coefficient: 0 below -26603, else GetCoeffS3d24(gain) >> 2, negated to invert.
  void SetMixGain(UBYTE zone, GAIN gain, bool invert);

  void InputStereoChanged(UBYTE pair);
  void ZoneStereoChanged(UBYTE pair);
  void MixerConfigurationChanged();
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters);
  void ZoneIsCombined(bool combined, UBYTE zone);

  cMixer* GetMixer() const { return static_cast<cMixer*>(mAudioObject.get()); }

private:
  cFPGAMixer* mFPGAMixer;
  cFPGAMixProc* mMixProcessor;
};
