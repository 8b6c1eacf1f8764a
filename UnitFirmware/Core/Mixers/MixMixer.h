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
#include "MixerCommon.h"

class cFPGAMixer;
class cMixMixerDriver;
class cMixerConfigurationBase;
class cMultiPriorityDuckerStandIn;
class cNonVolatileStorageManager;
class cUnitMIDIManager;

class cMixMixer : public cMixerNetObject {
public:
  static const char* const OBJECT_NAME;  // "Mix Mixer"
  static constexpr int MAX_MIXES = 64;
  static constexpr UWORD START_SENTINEL = 0xBAB1;
  static constexpr UWORD END_SENTINEL = 0xD1B1;
  static constexpr UBYTE STATUS_VERSION = 2;

  enum eParameter : VX_NET_DATA_SCALE {
    XPOINT_GAIN = 0x1000,
    SEND_LEVEL = 0x2000,
    SEND_TIME = 0x3000,
    SEND_MUTE = 0x4000,
    SEND_ON = 0x5000,
    COMBINING = 0x6000,
    NUMBER_OF_PARAMETERS = 20544,
  };

  cMixMixer(cMixMixerDriver* driver, cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
            UBYTE mixes, cMultiPriorityDuckerStandIn* ducker);

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  void ZoneStereoChanged(UBYTE pair);
  void MixerConfigurationChanged();
  void ZoneIsCombined(bool combined, UBYTE zone, UBYTE withZone);
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters);
  void CalculateZoneXpointGains(UBYTE column);

  void SetUnitMIDIManager(cUnitMIDIManager* manager);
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
  VX_NET_DATA_SCALE GetStatusLength() const { return VX_NET_DATA_SCALE(2 + 6 * mMixes * mMixes); }

private:
  static int Index(int row, int column) { return row * MAX_MIXES + column; }

  GAIN CalculateGain(UBYTE row, UBYTE column) const;
  GAIN CalculateZoneToZoneGain(UBYTE row, UBYTE column) const;
  GAIN CalculateXOverGains(UBYTE row, UBYTE column) const;
  void CalculateZoneXOverChannelNumberBases();
  void SetRawGain(UBYTE row, UBYTE column, GAIN gain);
  void Recalculate(UBYTE row, UBYTE column) { SetRawGain(row, column, CalculateGain(row, column)); }
  void RecalculateEverything();

  bool IsLeftZone(UBYTE zone) const { return IsLeftZoneOf(zone, mMixes); }
  int BlockMembers(UBYTE row, UBYTE column, UBYTE rows[4], UBYTE columns[4]) const;

  void SetSendGain(UBYTE row, UBYTE column, GAIN gain);
  void SetSendTime(UBYTE row, UBYTE column, UWORD time);
  void SetSendMute(UBYTE row, UBYTE column, bool mute);
  void SetSendOn(UBYTE row, UBYTE column, bool on);

  void GetStatus(const cVIDurMessage& request) override;
  void SetStatus(const cVIDurMessage& message, bool all) override;

  cMixMixerDriver* mDriver;
  UBYTE mMixes;
  cMultiPriorityDuckerStandIn* mDucker;
  UBYTE* mStartSentinel;
  sGainXFade* mSendGains[MAX_MIXES];
  bool* mSendMutes[MAX_MIXES];
  bool* mSendOn[MAX_MIXES];
  UBYTE* mEndSentinel;
  GAIN mXpointGain[MAX_MIXES * MAX_MIXES];
  UBYTE mXOverBase[MAX_MIXES];
  cUnitMIDIManager* mMIDIManager;
  bool mCombined[MAX_MIXES];
  UBYTE mCombinedWith[MAX_MIXES];
  // Way counts and mono-sub flags as adopted at the last configuration change: a pending
  // change writes mono-sub flags into the configuration before it is adopted.
  UBYTE mXOverWays[MAX_MIXES];
  bool mMonoSub[MAX_MIXES / 2];
};

// Owns "Mix Mixer" and writes its coefficients.
class cMixMixerDriver : public cAudioDriver {
public:
  cMixMixerDriver(cNonVolatileStorageManager& storage, cFPGAMixer* mixer, cMixerConfigurationBase& configuration,
                  UBYTE mixes, cMultiPriorityDuckerStandIn* ducker);
  ~cMixMixerDriver() override;

  // Coefficient 0 below -26603, else GetCoeffS4d27(gain) >> 4, source index 3.
  void SetMatrixGain(UBYTE row, UBYTE column, GAIN gain);

  void ZoneStereoChanged(UBYTE pair);
  void MixerConfigurationChanged();
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters);
  void ZoneIsCombined(bool combined, UBYTE zone, UBYTE withZone);

  cMixMixer* GetMixMixer() const { return static_cast<cMixMixer*>(mAudioObject); }

private:
  cFPGAMixer* mFPGAMixer;
};
