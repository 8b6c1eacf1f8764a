/*
 * Defines each message as a sequence of codec calls, so one layout function serves both reading
 * and writing, and turns a band's settings into the five coefficient words sent with them. The
 * larger layouts are built from the smaller: the status wraps the all-bands layout, which repeats
 * the band record. Settings go through the word calculation as values, with limits applied to
 * local copies.
 */
#include "ParametricEQBand.h"

#include "Conversions.h"
#include "DSP/BiquadFunctions.h"
#include "StatusCodec.h"
#include "Trace.h"

namespace nParametricEQ {

bool sBand::SameWords(const sBand& o) const {
  for (int k = 0; k < WORDS; ++k)
    if (mWords[k] != o.mWords[k]) return false;
  return true;
}

void BandRecordLayout(cStatusCodec& codec, sBand& band) {
  // The order of these calls is the byte order on the wire; moving one changes the message for
  // reader and writer alike.
  for (ULONG& word : band.mWords) codec.Long(word);
  codec.SWord(band.mGain);
  codec.Word(band.mFrequency);
  codec.Word(band.mQ);
  codec.Byte(band.mType);
  codec.Byte(band.mBypass);
}

void BandMessageLayout(cStatusCodec& codec, sBandMessage& message) {
  codec.Byte(message.mNumber);
  BandRecordLayout(codec, message.mBand);
}

void AllBandsLayout(cStatusCodec& codec, sAllBands& all) {
  // The band count is not in the message: mBands must hold the right count before a read, or the
  // EQ bypass is taken from the wrong byte.
  for (UBYTE b = 0; b < all.mBands; ++b) BandRecordLayout(codec, all.mBand[b]);
  codec.Byte(all.mBypass);
}

void StatusLayout(cStatusCodec& codec, sAllBands& all) {
  // The version does not change what follows: versions 1, 2 and 3 are all read with the same band
  // layout.
  codec.Version(all.mVersion, {1, 2, 3}, "PEQ - Mismatch version numbers");
  AllBandsLayout(codec, all);
}

bool ReadBandMessage(const cVIDurMessage& message, const char* objectName, UBYTE bands, sBandMessage& band) {
  if (!cStatusCodec::Read(message, objectName, BandMessageLayout, band)) return false;
  // The number later indexes the receiver's band array, so it has to be checked before the message
  // is used.
  if (band.mNumber < bands) return true;
  ERR_TRACE("Parametric EQ Band number out-of-range = %d", int(band.mNumber));
  return false;
}

void ComputeBandWords(const sFilterSetup& setup, int band, const sBand& settings, bool eqBypassed,
                      ULONG words[WORDS]) {
  // Gain and Q are fixed point with 8 fraction bits: a gain word of 384 is 1.5 dB, and -384 is
  // -1.5 dB.
  const double gain = settings.mGain / 256.0;
  const UWORD code = settings.mFrequency > CODE_20_KHZ ? UWORD(CODE_20_KHZ) : settings.mFrequency;
  const double frequency = UWORDToFreq(code);
  const bool bell = settings.mType == nPEQ::PEQ_BELL || settings.mType == nPEQ::PEQ_BELL_CONSTANT_Q;
  // A Q word of 64 is raised to the minimum for a bell, but stays 64 / 256 = 0.25 for another
  // type.
  const UWORD q = bell && settings.mQ < MIN_BELL_Q_WORD ? MIN_BELL_Q_WORD : settings.mQ;
  const double quality = q / 256.0;
  // The zeros are the result for a type that fills in no coefficients, so they must not be left
  // uninitialised.
  double c[WORDS] = {0.0, 0.0, 0.0, 0.0, 0.0};
  if (eqBypassed || settings.mBypass != 0)
    cBiquadFunctions::FlatSection(settings.mType, frequency, quality, setup.mScale, setup.mPeriod, c[0], c[1], c[2],
                                  c[3], c[4]);
  else
    cBiquadFunctions::ParametricSection(band, settings.mType, gain, frequency, quality, setup.mWidthMode,
                                        setup.mScale, setup.mPeriod, setup.mRate, c[0], c[1], c[2], c[3], c[4]);
  for (int k = 0; k < WORDS; ++k) words[k] = cBiquadFunctions::CoefficientToWord(c[k], setup.mMultiplier);
}

}  // namespace nParametricEQ
