#pragma once
// Graphic EQ of a zone or crossover way: 28 bells in the mix processor, corrected for the
// overlap of neighbouring bands. The DSP object keeps the fader words, the band words,
// the bypass and the EQ type in non-volatile storage; a fader move only marks the band,
// and the next action tick (20 ms) computes the corrected gains of the whole EQ and
// writes the bands whose corrected gain changed.
//
//   4096 bypass (UBYTE)               4097 settings (618 bytes): bypass, type, per band
//   4098 EQ type (UBYTE)                   at 2 + 22 b the fader word and five words
//   4099 graph data (sent only, 21 bytes: band, five words)
//   4100 + b fader word and five words of band b, applied as received (22 bytes)
//   4128 + b fader word of band b (computed on the next tick; not passed on)
//   status: version 1, per band at 1 + 22 b the fader word and five words, 617 bypass,
//   618 type (619 bytes). 256 loads the defaults including the type.
// Type 4 hands the biquad memory to the zone's second parametric EQ ("GEQ-PEQ"): the
// graphic EQ writes flat bands once, releases its bypass and writes nothing more until
// the type changes. A type change mutes the EQ path until the tenth tick after it.
#include "GraphicEQCalculation.h"
#include "ProcessingBlock.h"

class cFPGAMixProc;
class cStatusCodec;
class cGraphicEQDriver;
class cParametricEQ;

class cGraphicEQUnit : public cProcessingBlock {
public:
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 60;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_BYPASS = 4096,
    METHOD_SETTINGS = 4097,
    METHOD_TYPE = 4098,
    METHOD_GRAPH_DATA = 4099,
    METHOD_BAND = 4100,   // + band
    METHOD_FADER = 4128,  // + band
    METHOD_LOAD_DEFAULTS_WITH_TYPE = 256,
  };
  static constexpr UWORD START_SENTINEL = 0x3726;
  static constexpr UWORD END_SENTINEL = 0xB142;
  static constexpr UBYTE GEQ_VERSION1 = 1;
  static constexpr VX_NET_DATA_SCALE BAND_RECORD_LENGTH = 22;
  static constexpr VX_NET_DATA_SCALE SETTINGS_LENGTH = 2 + nGraphicEQ::NUMBER_OF_BANDS * BAND_RECORD_LENGTH;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = SETTINGS_LENGTH + 1;
  static constexpr VX_NET_DATA_SCALE GRAPH_DATA_LENGTH = 21;
  static constexpr UWORD FLAT_FADER = 0x8000;
  static constexpr int NUMBER_OF_FRAMES_FOR_TEMP_BYPASS = 9;
  static constexpr int BYPASS_DELAY_IN_MS = 180;

  struct sBand {
    UWORD mFader = FLAT_FADER;
    ULONG mWords[nGraphicEQ::WORDS] = {};
  };
  // The settings and the status (the version only in a status).
  struct sSettings {
    UBYTE mVersion = GEQ_VERSION1;
    UBYTE mBypass = 0;
    UBYTE mType = 0;
    sBand mBand[nGraphicEQ::NUMBER_OF_BANDS];
  };
  static void SettingsLayout(cStatusCodec& codec, sSettings& settings);
  static void StatusLayout(cStatusCodec& codec, sSettings& status);
  static void BandLayout(cStatusCodec& codec, sBand& band);
  // Graph data of a band: the band number and its five words.
  static void GraphData(UBYTE band, const ULONG words[nGraphicEQ::WORDS], UBYTE data[GRAPH_DATA_LENGTH]);

  // defaults: start from the defaults whatever is stored; secondEQ: the "GEQ-PEQ" object
  // on the same coefficient base (may be null).
  cGraphicEQUnit(const char* name, cGraphicEQDriver* driver, cNonVolatileStorageManager& storage,
                 cParametricEQ* secondEQ, bool defaults);

  // Defaults including the type (the recall-filter flag is kept).
  void Reset() override;
  void ActionTick() override;

  sBand GetBand(UBYTE band) const;
  UBYTE GetBypass() const { return *mBypass; }
  UBYTE GetType() const { return *mType; }
  float GetCorrectedGain(UBYTE band) const { return mCorrected[band]; }
  bool IsTempMuted() const { return mTempMute; }

protected:
  void SetStatus(const cVIDurMessage& status) override;
  void WriteStatus(cVIDurMessage& status) override;
  void LoadDefaults() override;
  void ApplyStoredState() override;
  bool HandleBlockMethod(cVIDurMessage& message) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  void ApplyDefaults(bool withType);
  void ReadSettings(sSettings& settings) const;
  void StoreBand(UBYTE band, const sBand& value);
  void StoreWords(UBYTE band, const ULONG words[nGraphicEQ::WORDS]);
  // The band's stored words to the hardware (nothing in type 4).
  void WriteBand(UBYTE band);
  void UpdateGraphic();
  // Flat bells to the hardware for every band (stored words kept) and the bypass released.
  void HandOverToParametric();
  // A new type stored and applied as a type message applies it (bands not written).
  void ChangeType(UBYTE type);
  void EnableSecondEQ();
  void SendBypassedToDriver();
  void SetTempBypass(bool on);
  void SetBandFaderAndCoeffAndInform(UBYTE band, const sBand& value);
  void ProcessFader(UBYTE band, UWORD fader);
  void CalculateNewCoeffs();
  void InformBand(UBYTE band);

  cGraphicEQDriver* mDriver;
  cParametricEQ* mSecondEQ;
  bool mStarted;
  // Stored state, in this order between the sentinels.
  UBYTE* mWords;   // 5 ULONG per band
  UBYTE* mFaders;  // UWORD per band
  UBYTE* mBypass;
  UBYTE* mType;
  // Working state.
  float mCorrected[nGraphicEQ::NUMBER_OF_BANDS];
  float mApplied[nGraphicEQ::NUMBER_OF_BANDS];
  UBYTE mBellType[nGraphicEQ::NUMBER_OF_BANDS];
  UBYTE mErrorSet[nGraphicEQ::NUMBER_OF_BANDS];
  bool mDirty[nGraphicEQ::NUMBER_OF_BANDS];
  bool mRecalculate;
  bool mTempMute;
  int mTempMuteFrames;
};

class cGraphicEQDriver : public tProcessingBlockDriver<cGraphicEQUnit> {
public:
  static constexpr ULONG UNITY = 0x10000000;

  cGraphicEQDriver(const char* name, cFPGAMixProc* processor, UWORD coefficientBase, UWORD dryBypassAddress,
                   UWORD eqPathAddress, cNonVolatileStorageManager& storage, cParametricEQ* secondEQ, bool defaults);

  // One biquad at base + 5 band, words b0, b1, b2, -a1, -a2 written b2, b1, b0, -a2, -a1.
  void UpdateCoeff(UBYTE band, const ULONG words[nGraphicEQ::WORDS]);
  // Bypassed: the dry path at unity, then the EQ path silent; else the reverse.
  void SetBypass(bool bypass);
  // The EQ path silent (on) or at unity; the dry path is not touched.
  void SetTempBypass(bool on);

  cGraphicEQUnit* GetGraphicEQ() const { return GetObject(); }
  cParametricEQ* GetParametricEQ() const { return mSecondEQ; }
  cFPGAMixProc* GetProcessor() const { return mProcessor; }
  UWORD GetCoefficientBase() const { return mCoefficientBase; }
  UWORD GetDryBypassAddress() const { return mDryBypassAddress; }
  UWORD GetEQPathAddress() const { return mEQPathAddress; }

private:
  void Write(UWORD address, ULONG value);

  cFPGAMixProc* mProcessor;
  UWORD mCoefficientBase;
  UWORD mDryBypassAddress;
  UWORD mEQPathAddress;
  cParametricEQ* mSecondEQ;
};
