#pragma once
// The zone-to-zone mixer "Mix Mixer": a square matrix over all mix channels. Zones in use
// send to each other (row = source, column = destination); the mix channels above the
// zones in use take their zone's signal at fixed crossover gains; a combined zone takes
// its partner at unity.
//
// Parameters (r = row, c = column):
//   0x1000 + 64r + c crosspoint gain last written (read only)
//   0x2000 + 64r + c send level   0x3000 send crossfade time   0x4000 send mute   0x5000 send on
//   0x6000 + z combining of zone z (2 bytes: combined, partner; read only)
#include <memory>

#include "MixerCommon.h"
#include "ProcessingBlocks/DuckedMixer.h"

class cFPGAMixer;
class cMixMixerDriver;
class cMixerConfigurationBase;
class cMultiPriorityDucker;
class cNonVolatileStorageManager;
class cUnitMIDIOutput;

class cMixMixer : public cMixerNetObject, public sMixMixerRows, public cDuckedMixer {
public:
  static constexpr UWORD START_SENTINEL = 0xBAB1;
  static constexpr UWORD END_SENTINEL = 0xD1B1;
  static constexpr UBYTE STATUS_VERSION = nMixer::STATUS_VERSION;

  cMixMixer(cMixMixerDriver* driver, cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
            UBYTE mixes, cMultiPriorityDucker* ducker);

  void ActionTick() override;

  void ZoneStereoChanged(UBYTE pair);
  void MixerConfigurationChanged();
  void ZoneIsCombined(bool combined, UBYTE zone, UBYTE withZone);
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters);
  void CalculateZoneXpointGains(UBYTE column) override;

  // MIDI: a right member of a pair is set through its left one; a change from MIDI is
  // informed but not sent back to MIDI.
  void SetUnitMIDIManager(cUnitMIDIOutput* manager);
  void SyncMIDIStashes();
  void MIDIGetZoneSendGain(UBYTE row, UBYTE column);
  void MIDIGetZoneSendMute(UBYTE row, UBYTE column);
  void MIDISetZoneSendGain(UBYTE row, UBYTE column, UWORD code);
  void MIDISetZoneSendMute(UBYTE row, UBYTE column, bool mute);

  UBYTE GetNumberOfMixes() const { return mMixes; }
  GAIN GetXpointGain(UBYTE row, UBYTE column) const { return mXpointGain[Index(row, column)]; }
  const sGainXFade& GetSendGain(UBYTE row, UBYTE column) const { return mSendGains[row][column]; }
  bool GetSendMute(UBYTE row, UBYTE column) const { return mSendMutes[row][column]; }
  bool GetSendOn(UBYTE row, UBYTE column) const { return mSendOn[row][column]; }
  UBYTE GetXOverBase(UBYTE zone) const { return mXOverBase[zone]; }
  VX_NET_DATA_SCALE GetStatusLength() const override { return VX_NET_DATA_SCALE(2 + 6 * mMixes * mMixes); }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  // MIDI peers are shown where a send level is heading.
  bool GetParameterFor(const sParameter& parameter, cVIDurMessage& value, eParameterOrigin origin) const override;
  int DimensionSize(UBYTE) const override { return mMixes; }

  void FillStatus() override;
  void StatusLayout(cStatusCodec& codec) override;
  void ApplyStatus(bool all) override;

private:
  static int Index(int row, int column) { return row * MAX_MIXES + column; }
  // Offset of a crosspoint's method from its row's base.
  static VX_NET_DATA_SCALE SendIndex(int row, int column) { return VX_NET_DATA_SCALE(Index(row, column)); }

  GAIN CalculateGain(UBYTE row, UBYTE column) const;
  GAIN CalculateZoneToZoneGain(UBYTE row, UBYTE column) const;
  GAIN CalculateXOverGains(UBYTE row, UBYTE column) const;
  void CalculateZoneXOverChannelNumberBases();
  void SetRawGain(UBYTE row, UBYTE column, GAIN gain);
  void Recalculate(UBYTE row, UBYTE column) { SetRawGain(row, column, CalculateGain(row, column)); }
  void RecalculateEverything();

  bool IsLeftZone(UBYTE zone) const { return IsLeftZoneOf(zone, mMixes); }
  int BlockMembers(UBYTE row, UBYTE column, UBYTE rows[4], UBYTE columns[4]) const;

  cMixMixerDriver* mDriver;
  UBYTE mMixes;
  cMultiPriorityDucker* mDucker;
  UBYTE* mStartSentinel;
  sGainXFade* mSendGains[MAX_MIXES];
  bool* mSendMutes[MAX_MIXES];
  bool* mSendOn[MAX_MIXES];
  UBYTE* mEndSentinel;
  GAIN mXpointGain[MAX_MIXES * MAX_MIXES];
  UBYTE mXOverBase[MAX_MIXES];
  cUnitMIDIOutput* mMIDIManager;
  bool mCombined[MAX_MIXES];
  UBYTE mCombinedWith[MAX_MIXES];
  // Way counts and mono-sub flags as adopted at the last configuration change: a pending
  // change writes mono-sub flags into the configuration before it is adopted.
  UBYTE mXOverWays[MAX_MIXES];
  bool mMonoSub[MAX_MIXES / 2];
  std::unique_ptr<nMixer::sSendStatus> mStatus;
};

// Owns "Mix Mixer" and writes its coefficients.
class cMixMixerDriver : public cAudioDriver {
public:
  cMixMixerDriver(cNonVolatileStorageManager& storage, cFPGAMixer* mixer, cMixerConfigurationBase& configuration,
                  UBYTE mixes, cMultiPriorityDucker* ducker);
  ~cMixMixerDriver() override;

  // Coefficient 0 below -26603, else GetCoeffS4d27(gain) >> 4, source index 3.
  void SetMatrixGain(UBYTE row, UBYTE column, GAIN gain);

  void ZoneStereoChanged(UBYTE pair);
  void MixerConfigurationChanged();
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters);
  void ZoneIsCombined(bool combined, UBYTE zone, UBYTE withZone);

  cMixMixer* GetMixMixer() const { return static_cast<cMixMixer*>(mAudioObject.get()); }

private:
  cFPGAMixer* mFPGAMixer;
};
