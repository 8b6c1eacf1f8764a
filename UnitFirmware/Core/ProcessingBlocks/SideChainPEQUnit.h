#pragma once
// The key filter of a dynamics block: n biquad sections (two in every use) that can be a
// high pass, low pass, bell or contour shelf, a whole-filter bypass and a band-pass listen
// mode that gives every section the same narrow band pass. The unit keeps the settings and
// the words in non-volatile storage, computes the words and hands them to its owner's
// driver through cSideChainDriverInterface. The gate's key filter and the compressor embed
// one each.
//
// Messages (big-endian; n bands):
//   band message (29 bytes): UWORD gain word, UWORD frequency code, UWORD width index,
//     UBYTE type, UBYTE Q type, UBYTE band bypass, ULONG words c0..c4
//   settings (4 + 29 n): UBYTE bypassed, UBYTE band pass, UWORD band-pass frequency, bands
//   status (version 1, 5 + 29 n): per band the words c0..c4, SWORD gain (1/256 dB),
//     frequency, width, type, Q type, bypass; then bypassed, band pass, band-pass frequency
// Words are b0, b1, b2, -a1, -a2 as truncate(c * multiplier) + 8. A band or settings
// message carries finished words: the receiver stores and writes them as they are.
#include "DSP/BiquadFunctions.h"
#include "VIDurTypes.h"

class cNonVolatileStorageManager;
class cStatusCodec;

// What a side-chain filter hands its words to.
class cSideChainDriverInterface {
public:
  virtual ~cSideChainDriverInterface() = default;
  virtual void UpdateCoefficients(UBYTE band, ULONG c0, ULONG c1, ULONG c2, ULONG c3, ULONG c4) = 0;
};

namespace nSideChainPEQ {

static constexpr UBYTE MAX_BANDS = 8;
static constexpr int WORDS = 5;
static constexpr VX_NET_DATA_SCALE BAND_MESSAGE_LENGTH = 29;
inline VX_NET_DATA_SCALE SettingsLength(UBYTE bands) { return 4 + BAND_MESSAGE_LENGTH * VX_NET_DATA_SCALE(bands); }
inline VX_NET_DATA_SCALE StatusLength(UBYTE bands) { return 5 + BAND_MESSAGE_LENGTH * VX_NET_DATA_SCALE(bands); }
static constexpr UBYTE STATUS_VERSION = 1;

// Frequency codes (f = 4 * 2^(code / 4608)).
static constexpr UWORD CODE_50_HZ = 16791;
static constexpr UWORD CODE_200_HZ = 26007;
static constexpr UWORD CODE_2_KHZ = 41314;
static constexpr UWORD CODE_12_KHZ = 53226;
static constexpr UWORD CODE_20_KHZ = 56622;
// Words are computed with frequency codes no higher (settings keep what was sent).
static constexpr UWORD MAX_COMPUTED_CODE = CODE_20_KHZ;
static constexpr UWORD DEFAULT_WIDTH = 3328;
static constexpr double CONTOUR_GAIN_DB = -9.0;
static constexpr double LOW_PASS_FLOOR_HZ = 40.0;

struct sBand {
  SWORD mGain = 0;  // 1/256 dB
  UWORD mFrequency = 0;
  UWORD mWidth = 0;
  UBYTE mType = 0;  // nPEQ::eParametricEqType
  UBYTE mQType = 0;
  bool mBypass = false;
  ULONG mWords[WORDS] = {8, 8, 8, 8, 8};
};

struct sSettings {
  explicit sSettings(UBYTE bands) : mBands(bands) {}
  UBYTE mVersion = STATUS_VERSION;
  UBYTE mBands;
  bool mBypassed = false;
  bool mBandPass = false;
  UWORD mBandPassFrequency = 0;
  sBand mBand[MAX_BANDS];
};

void BandMessageLayout(cStatusCodec& codec, sBand& band);
void SettingsLayout(cStatusCodec& codec, sSettings& settings);
void StatusLayout(cStatusCodec& codec, sSettings& settings);
// The status after its version byte (as a compressor's status embeds it).
void StatusFieldsLayout(cStatusCodec& codec, sSettings& settings);

}  // namespace nSideChainPEQ

class cSideChainPEQUnit {
public:
  // Frames the 12 kHz section of a band-pass start stays beyond the first.
  static constexpr UBYTE NUMBER_OF_FRAMES_FOR_TEMP_TRANSITION = 2;
  static constexpr UWORD START_SENTINEL = 0x4351;
  static constexpr UWORD END_SENTINEL = 0xFA72;

  // bands: 1 to nSideChainPEQ::MAX_BANDS; S, T, fs and multiplier of the words; reset:
  // the defaults whatever is stored. Reserves its storage and writes its words.
  cSideChainPEQUnit(UBYTE bands, cSideChainDriverInterface* driver, cNonVolatileStorageManager& storage, double S,
                    double T, double fs, ULONG multiplier, bool reset);
  virtual ~cSideChainPEQUnit() = default;

  UBYTE GetNumberOfBands() const { return mBands; }

  void LoadDefaults();
  // The band's words from its settings (nothing written). defaults: Q 2.41.
  void RefreshBand(UBYTE band, bool defaults);
  // The section of a type; an unknown type traces and gives the flat bell.
  void CalculateCoeffs(UBYTE type, UBYTE qType, double G, double f, double Q, double c[nSideChainPEQ::WORDS]) const;
  void CalculateFlatResponseCoeffs(UBYTE type, double f, double Q, double c[nSideChainPEQ::WORDS]) const;
  void SendBandCoeffsToDriver(UBYTE band);
  // Nothing while a transition runs.
  void SendAllCoefsToDriver();
  void SetTransitionChange(bool on);
  // Once per action tick.
  void TypeChangeTransition();
  bool IsInTransition() const { return mTransition; }

  // Each true when the value changed (and it was applied).
  bool SetBypassed(bool bypassed);
  bool SetBandPass(bool bandPass);
  bool SetBandPassFreq(UWORD frequency);
  bool PartialSetParametricData(bool bypassed, bool bandPass, UWORD frequency);
  bool SetBandGain(UBYTE band, SWORD gain);
  bool SetBandFrequency(UBYTE band, UWORD frequency);
  bool SetBandWidthIndex(UBYTE band, UWORD width);
  bool SetBandType(UBYTE band, UBYTE type);
  bool SetBandQType(UBYTE band, UBYTE qType);
  bool SetBandBypass(UBYTE band, bool bypass);
  // Stores what differs (words included); sends nothing.
  bool UpdateBandFullData(UBYTE band, const nSideChainPEQ::sBand& data);
  // Stores everything as received; sends the band when send and no transition runs.
  void SetBandFullData(UBYTE band, const nSideChainPEQ::sBand& data, bool send);

  bool IsBypassed() const;
  bool IsBandPass() const;
  UWORD GetBandPassFreq() const;
  nSideChainPEQ::sBand GetBand(UBYTE band) const;
  // The filter and every band (version 1).
  void GetSettings(nSideChainPEQ::sSettings& settings) const;

private:
  bool ValidBand(UBYTE band) const;
  void StoreBand(UBYTE band, const nSideChainPEQ::sBand& data);
  // A single-field change: stored, refreshed and sent.
  void ApplyBandField(UBYTE band, const nSideChainPEQ::sBand& data);
  void RefreshAndSendAll();

  cSideChainDriverInterface* mDriver;
  UBYTE mBands;
  double mS;
  double mT;
  double mFs;
  double mMultiplier;
  bool mTransition;
  UBYTE mTransitionCount;
  // Stored state, in this order between the sentinels.
  UBYTE* mStartSentinel;
  UBYTE* mBypassed;
  UBYTE* mBandPass;
  UBYTE* mBandPassFrequency;
  UBYTE* mGains;        // SWORD per band
  UBYTE* mFrequencies;  // UWORD per band
  UBYTE* mWidths;       // UWORD per band
  UBYTE* mTypes;        // ULONG per band
  UBYTE* mQTypes;
  UBYTE* mBandBypasses;
  UBYTE* mWords;           // 5 ULONG per band
  UBYTE* mExplicitQFlags;  // always 0
  UBYTE* mExplicitQs;      // double per band, always 0
  UBYTE* mEndSentinel;
};
