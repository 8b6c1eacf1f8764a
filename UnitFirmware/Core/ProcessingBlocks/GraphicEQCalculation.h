#pragma once
// The 28-band graphic EQ's arithmetic: band constants, the three bell families, the
// neighbour-error estimates and the combinational gain reduction that corrects fader
// gains for the overlap of neighbouring bands. Tables are built once at program start.
//
// Coefficient words of a band, in this order everywhere: b0, b1, b2, -a1, -a2, each the
// value times 2^28 truncated toward zero, plus 8 (cBiquadFunctions::CoefficientToWord).
#include "VIDurTypes.h"

namespace nGraphicEQ {

constexpr int NUMBER_OF_BANDS = 28;
constexpr int WORDS = 5;
constexpr int PASSES = 3;
constexpr int ERROR_SETS = 4;
constexpr int NON_CONST_Q_TABLE_SIZE = 97;

// EQ types (stored and sent).
enum eGEQType : UBYTE {
  GEQ_CONSTANT_Q = 0,
  GEQ_NON_CONSTANT_Q = 1,
  GEQ_CONSTANT_Q_STRONG = 2,
  GEQ_HYBRID = 3,
  GEQ_PARAMETRIC = 4,
};

enum eGEQBellType : UBYTE {
  GEQ_BELL_CONSTANT_Q = 0,
  GEQ_BELL_NON_CONSTANT_Q = 1,
  GEQ_BELL_HYBRID_BOOST = 2,
};

// Limits of the computation only (stored fader words stay as received).
constexpr float FADER_LIMIT_DB = 12.0f;
constexpr float CORRECTED_MIN_DB = -128.0f;
constexpr float CORRECTED_MAX_DB = 30.0f;

extern const double GEQ_BAND_FREQUENCIES[NUMBER_OF_BANDS];

struct sGraphicEQBiquadCalculationConsts {
  double mConstQBandwidth[NUMBER_OF_BANDS];
  double mNonConstQBandwidth[NUMBER_OF_BANDS];
  double mHybridBandwidth[NUMBER_OF_BANDS];
  double mW[NUMBER_OF_BANDS];
  double mK[NUMBER_OF_BANDS];
};

struct sGraphicEQBandErrorApproximationConsts {
  float mConstQ[7];
  float mNonConstQ[3][NON_CONST_Q_TABLE_SIZE];
  float mHybrid[6];
};

// Built for 28 bands (another count traces and builds what it can).
sGraphicEQBiquadCalculationConsts BuildBiquadCalculationConsts(int bands);
sGraphicEQBandErrorApproximationConsts BuildBandErrorApproximationConsts();

extern const sGraphicEQBiquadCalculationConsts g28BandGraphicEQBiquadCalculationConsts;
extern const sGraphicEQBandErrorApproximationConsts gGraphicEQBandErrorApproximationConsts;

// Indexed [error set][pass - 1].
extern const UBYTE MAX_OFFSET[ERROR_SETS][PASSES];
extern const float TORR[ERROR_SETS][PASSES];
extern const UBYTE EXPONENT[ERROR_SETS][PASSES];

// The 0 dB constant-Q bell of every band, b0 forced to 0x10000008.
extern const ULONG DEFAULT_FLAT_GEQ_COEFS[NUMBER_OF_BANDS][WORDS];

// The bell of one band at gain dB (double precision), as words.
void BellWords(UBYTE bellType, int band, double gain, ULONG words[WORDS]);
// The flat bell words computed (b0 as the formula gives it).
void ComputedBellCoefficients(UBYTE bellType, int band, double gain, double coefficients[WORDS]);

// Error a bell of gain x dB causes at a distance of 1 to 3 bands.
float ConstQApproxBellError(int distance, float x);
float NonConstQApproxBellError(int distance, float x);
float HybridApproxBellError(int distance, float x);
float ApproxBellError(UBYTE bellType, int distance, float x);

// Fader word to its gain in dB (single precision), limited to the fader range.
float FaderGain(UWORD faderWord);

// Bell type and error set of a band under an EQ type at a gain.
void BandKinds(UBYTE type, float gain, UBYTE& bellType, UBYTE& errorSet);

// The three passes over the whole EQ: corrected gains (dB, multiples of 1/256, within
// CORRECTED_MIN_DB ... CORRECTED_MAX_DB) from the fader words; bell types and error
// sets filled in.
void ModifyGainsForCombinationalGainReduction(UBYTE type, const UWORD faders[NUMBER_OF_BANDS],
                                              float corrected[NUMBER_OF_BANDS], UBYTE bellTypes[NUMBER_OF_BANDS],
                                              UBYTE errorSets[NUMBER_OF_BANDS]);

}  // namespace nGraphicEQ
