#pragma once
// Parametric EQ: the DSP object keeps n bands (their coefficient words as computed by the
// intermediate, gain, frequency code, Q, type and bypass) and the EQ bypass in
// non-volatile storage, and its driver writes each band as one biquad at base + 5 * band.
// Every input channel, zone and crossover way has one; every zone and crossover way also a
// second ("GEQ-PEQ") that the graphic EQ switches on and off.
//
//   4096 band message (29 bytes): store the band, write it while enabled, pass it on
//   4097 all bands (28 n + 1 bytes): as 4096 for every band, then the EQ bypass
//   4098 EQ bypass (UBYTE): stored only (the intermediate sends flat words)
//   status: version 3 (1 and 2 read: on an EQ that is not a crossover way the words are
//   recomputed from the settings); informs 4098 then 4097 when anything changed.
// The object computes no words for a band message: it takes what the intermediate sends.
#include "ParametricEQBand.h"
#include "ProcessingBlock.h"

class cFPGAAudioProc;
class cParametricEQDriver;
class cNonVolatileStorageManager;

// The table of a block of n bands (the all-bands payload depends on n).
struct sParametricEQRows : tBuiltParameterRows<3> {
  explicit sParametricEQRows(UBYTE bands);
};

class cParametricEQ : private sParametricEQRows, public cProcessingBlock {
public:
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 3;
  enum eMethod : VX_NET_DATA_SCALE { METHOD_BAND = 4096, METHOD_ALL_BANDS = 4097, METHOD_BYPASS = 4098 };
  static constexpr UWORD START_SENTINEL = 0xBDB2;
  static constexpr UWORD END_SENTINEL = 0xAB3F;
  static constexpr UBYTE STATUS_VERSION = 3;
  static constexpr UBYTE MAX_XOVER_WAYS = 4;

  // bands: 1, 2, 4 or 8 (at most nParametricEQ::MAX_BANDS); scale, period, rate and
  // multiplier: S, T, fs and M of the words; defaults: start from the defaults whatever is
  // stored; enabled: words reach the hardware; crossover, ways and way: a crossover way's
  // EQ (way from 0).
  cParametricEQ(const char* name, UBYTE bands, cParametricEQDriver* driver, cNonVolatileStorageManager& storage,
                double scale, double period, double rate, ULONG multiplier, bool defaults, bool enabled,
                bool crossover, UBYTE ways, UBYTE way, bool widthMode);

  // Stores the flag and, when enabled, writes every band.
  void SetEnabled(bool enabled);
  // The recall-filter flag cleared, then the defaults.
  void Reset() override;

  UBYTE GetNumberOfBands() const { return mBands; }
  nParametricEQ::sBand GetBand(UBYTE band) const;
  UBYTE GetBypass() const { return *mBypass; }
  bool IsEnabled() const { return mEnabled; }
  bool IsCrossover() const { return mCrossover; }
  UBYTE GetWays() const { return mWays; }
  UBYTE GetWay() const { return mWay; }
  const nParametricEQ::sFilterSetup& GetFilterSetup() const { return mSetup; }

protected:
  void SetStatus(const cVIDurMessage& status) override;
  void WriteStatus(cVIDurMessage& status) override;
  void LoadDefaults() override;
  void ApplyStoredState() override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

private:
  void StoreWords(UBYTE band, const ULONG words[nParametricEQ::WORDS]);
  void StoreSettings(UBYTE band, const nParametricEQ::sBand& settings);
  // A band as a band message sets it: words stored and written, then the settings.
  void SetBand(UBYTE band, const nParametricEQ::sBand& settings);
  // The band's cached words to the hardware, while enabled.
  void WriteBand(UBYTE band);
  // Every band, in band order.
  void UpdateParametric();
  void ReadAllBands(nParametricEQ::sAllBands& all) const;
  // Words of the band computed from its stored settings.
  void RecomputeWords(UBYTE band, ULONG words[nParametricEQ::WORDS]) const;
  void LoadBandDefaults();
  void LoadXOverDefaults();
  // Version 1 on a crossover way: the outer ways' edge bands move to 20 Hz and 20 kHz.
  void CorrectXOverFrequencies();
  void InformNewSettings();

  cParametricEQDriver* mDriver;
  UBYTE mBands;
  nParametricEQ::sFilterSetup mSetup;
  bool mEnabled;
  bool mCrossover;
  UBYTE mWays;
  UBYTE mWay;
  // Stored state, in this order between the sentinels.
  UBYTE* mWords;        // 5 ULONG per band
  UBYTE* mGains;        // SWORD per band
  UBYTE* mFrequencies;  // UWORD per band
  UBYTE* mQs;           // UWORD per band
  UBYTE* mTypes;
  UBYTE* mBandBypasses;
  UBYTE* mBypass;
};

class cParametricEQDriver : public tProcessingBlockDriver<cParametricEQ> {
public:
  cParametricEQDriver(const char* name, UBYTE bands, cNonVolatileStorageManager& storage, double scale, double period,
                      double rate, ULONG multiplier, UWORD coefficientBase, cFPGAAudioProc* processor,
                      bool defaults, bool enabled, bool crossover, UBYTE ways, UBYTE way);

  // One five-word command at base + 5 * band, in the order b2, b1, b0, c4, c3.
  void UpdateCoefficients(UBYTE band, ULONG b0, ULONG b1, ULONG b2, ULONG c3, ULONG c4);

  cParametricEQ* GetParametricEQ() const { return GetObject(); }
  cFPGAAudioProc* GetProcessor() const { return mProcessor; }
  UWORD GetCoefficientBase() const { return mCoefficientBase; }

private:
  cFPGAAudioProc* mProcessor;
  UWORD mCoefficientBase;
};
