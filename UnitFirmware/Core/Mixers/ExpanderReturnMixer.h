#pragma once
// The expander return mixer "Expander Return Mixer": 32 mono expander returns into the
// unit's mix channels, with send level, crossfade time, mute and on per crosspoint.
//
// Parameters (r = return 0..31, z = zone):
//   0x1000 + 64r + z crosspoint gain last written (read only)
//   0x1800 + 64r + z send level   0x2000 send crossfade time   0x2800 send mute   0x3000 send on
#include <memory>

#include "MixerCommon.h"

class cExpanderReturnMixerDriver;
class cFPGAMixer;
class cMixerConfigurationBase;
class cNonVolatileStorageManager;

class cExpanderReturnMixer : public cMixerNetObject, public sExpanderReturnMixerRows {
public:
  static constexpr UWORD START_SENTINEL = 0x142A;
  static constexpr UWORD END_SENTINEL = 0xBB42;
  static constexpr UBYTE STATUS_VERSION = nMixer::STATUS_VERSION;

  cExpanderReturnMixer(cExpanderReturnMixerDriver* driver, cNonVolatileStorageManager& storage,
                       cMixerConfigurationBase& configuration, UBYTE mixes);

  void ActionTick() override;
  // Methods outside the table get no sync and no report.
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  void ZoneStereoChanged(UBYTE pair);
  void MixerConfigurationChanged();
  void ZoneIsCombined(bool combined, UBYTE zone);
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters);

  UBYTE GetNumberOfMixes() const { return mMixes; }
  GAIN GetXpointGain(UBYTE ret, UBYTE zone) const { return mXpointGain[Index(ret, zone)]; }
  const sGainXFade& GetSendGain(UBYTE ret, UBYTE zone) const { return mSendGains[ret][zone]; }
  bool GetSendMute(UBYTE ret, UBYTE zone) const { return mSendMutes[ret][zone]; }
  bool GetSendOn(UBYTE ret, UBYTE zone) const { return mSendOn[ret][zone]; }
  VX_NET_DATA_SCALE GetStatusLength() const override { return VX_NET_DATA_SCALE(2 + 6 * NUMBER_OF_RETURNS * mMixes); }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  int DimensionSize(UBYTE) const override { return mMixes; }

  void FillStatus() override;
  void StatusLayout(cStatusCodec& codec) override;
  void ApplyStatus(bool all) override;

private:
  static int Index(int ret, int zone) { return ret * MAX_MIXES + zone; }

  GAIN CalculateGain(UBYTE ret, UBYTE zone) const;
  void SetRawGain(UBYTE ret, UBYTE zone, GAIN gain);
  void Recalculate(UBYTE ret, UBYTE zone) { SetRawGain(ret, zone, CalculateGain(ret, zone)); }
  void RecalculateEverything();
  bool IsLeftZone(UBYTE zone) const { return IsLeftZoneOf(zone, mMixes); }

  cExpanderReturnMixerDriver* mDriver;
  UBYTE mMixes;
  UBYTE* mStartSentinel;
  sGainXFade* mSendGains[NUMBER_OF_RETURNS];
  bool* mSendMutes[NUMBER_OF_RETURNS];
  bool* mSendOn[NUMBER_OF_RETURNS];
  UBYTE* mEndSentinel;
  GAIN mXpointGain[NUMBER_OF_RETURNS * MAX_MIXES];
  bool mCombined[MAX_MIXES];
  std::unique_ptr<nMixer::sSendStatus> mStatus;
};

// Owns "Expander Return Mixer" and writes its coefficients.
class cExpanderReturnMixerDriver : public cAudioDriver {
public:
  cExpanderReturnMixerDriver(cNonVolatileStorageManager& storage, cFPGAMixer* mixer,
                             cMixerConfigurationBase& configuration, UBYTE mixes);
  ~cExpanderReturnMixerDriver() override;

  // Coefficient 0 below -26603, else GetCoeffS4d27(gain) >> 4.
  void SetMatrixGain(UBYTE ret, UBYTE zone, GAIN gain);

  void ZoneStereoChanged(UBYTE pair);
  void MixerConfigurationChanged();
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filters);
  void ZoneIsCombined(bool combined, UBYTE zone);

  cExpanderReturnMixer* GetExpanderReturnMixer() const { return static_cast<cExpanderReturnMixer*>(mAudioObject.get()); }

private:
  cFPGAMixer* mFPGAMixer;
};
