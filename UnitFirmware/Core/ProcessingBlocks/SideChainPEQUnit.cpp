/*
 * Keeps a small biquad filter's settings and finished coefficient words in non-volatile storage. A
 * single-field setter stores its value, RefreshBand recomputes the band's words from storage, and
 * SendBandCoeffsToDriver reads them back for the driver; bands received with finished words skip
 * the computation. Starting the band-pass listen mode begins a transition in which each section
 * gets a temporary 12 kHz band pass, until TypeChangeTransition has counted enough ticks. The
 * layout functions define each message once for both reading and writing, so their field order is
 * the wire format.
 */
#include "SideChainPEQUnit.h"

#include <algorithm>
#include <cstring>

#include "Channels/ObjectMessages.h"
#include "Conversions.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "Trace.h"

using namespace nChannelObjects;
using namespace nSideChainPEQ;
using namespace nPEQ;

namespace nSideChainPEQ {

namespace {
// The gain travels as a converted word, not as the stored SWORD. It is converted before the codec
// call so that writing has a value, and converted back only when reading, so writing leaves the
// gain untouched.
void GainWord(cStatusCodec& codec, SWORD& gain) {
  UWORD word = GainToUWORD(gain);
  codec.Word(word);
  if (codec.IsReading()) gain = UWORDToGain(word);
}
}  // namespace

// Three words, three bytes and five longs: 6 + 3 + 20 = 29 bytes, which must stay equal to
// BAND_MESSAGE_LENGTH.
void BandMessageLayout(cStatusCodec& codec, sBand& band) {
  GainWord(codec, band.mGain);
  codec.Word(band.mFrequency);
  codec.Word(band.mWidth);
  codec.Byte(band.mType);
  codec.Byte(band.mQType);
  codec.Flag(band.mBypass);
  for (ULONG& word : band.mWords) codec.Long(word);
}

// The message carries no band count, so settings.mBands must be right before reading. Two bands
// take 4 + 58 = 62 bytes.
void SettingsLayout(cStatusCodec& codec, sSettings& settings) {
  codec.Flag(settings.mBypassed);
  codec.Flag(settings.mBandPass);
  codec.Word(settings.mBandPassFrequency);
  for (UBYTE b = 0; b < settings.mBands; ++b) BandMessageLayout(codec, settings.mBand[b]);
}

void StatusLayout(cStatusCodec& codec, sSettings& settings) {
  codec.Version(settings.mVersion, {STATUS_VERSION}, "SideChainPEQ - Mismatch version numbers: %d");
  StatusFieldsLayout(codec, settings);
}

// A band takes 29 bytes here too, but the words come first and the gain is the raw SWORD, so this
// layout and BandMessageLayout are not interchangeable.
void StatusFieldsLayout(cStatusCodec& codec, sSettings& settings) {
  for (UBYTE b = 0; b < settings.mBands; ++b) {
    sBand& band = settings.mBand[b];
    for (ULONG& word : band.mWords) codec.Long(word);
    codec.SWord(band.mGain);
    codec.Word(band.mFrequency);
    codec.Word(band.mWidth);
    codec.Byte(band.mType);
    codec.Byte(band.mQType);
    codec.Flag(band.mBypass);
  }
  codec.Flag(settings.mBypassed);
  codec.Flag(settings.mBandPass);
  codec.Word(settings.mBandPassFrequency);
}

}  // namespace nSideChainPEQ

namespace {

// The upper limit keeps every band inside sSettings::mBand; the lower one keeps the per-band
// storage from being empty.
UBYTE UsableBands(UBYTE bands) {
  if (bands < 1) return 1;
  return bands > MAX_BANDS ? MAX_BANDS : bands;
}

// Caps the computation only: a stored code of 60000 still reads back as 60000, while its words use
// 56622, about 20 kHz.
double ComputedFrequency(UWORD code) { return UWORDToFreq(std::min(code, MAX_COMPUTED_CODE)); }

bool KnownType(UBYTE type) {
  switch (type) {
    case PEQ_BELL:
    case PEQ_LPASS_BUTT_12:
    case PEQ_HPASS_BUTT_12:
    case PEQ_LOW_CONTOUR:
    case PEQ_HIGH_CONTOUR:
      return true;
    default:
      return false;
  }
}

}  // namespace

cSideChainPEQUnit::cSideChainPEQUnit(UBYTE bands, cSideChainDriverInterface* driver,
                                     cNonVolatileStorageManager& storage, double S, double T, double fs,
                                     ULONG multiplier, bool reset)
    : mDriver(driver),
      mBands(UsableBands(bands)),
      mS(S),
      mT(T),
      mFs(fs),
      mMultiplier(double(multiplier)),
      mTransition(false),
      mTransitionCount(0) {
  if (mBands != bands) ERR_TRACE("Side chain filter: %d bands, %d kept", int(bands), int(mBands));
  // The allocation order is the storage layout between the two sentinels. Adding, resizing or
  // reordering a field changes where the later ones lie in a block that is already stored.
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mBypassed = storage.AllocateBBSRAM(1);
  mBandPass = storage.AllocateBBSRAM(1);
  mBandPassFrequency = storage.AllocateBBSRAM(sizeof(UWORD));
  mGains = storage.AllocateBBSRAM(sizeof(SWORD) * mBands);
  mFrequencies = storage.AllocateBBSRAM(sizeof(UWORD) * mBands);
  mWidths = storage.AllocateBBSRAM(sizeof(UWORD) * mBands);
  mTypes = storage.AllocateBBSRAM(sizeof(ULONG) * mBands);
  mQTypes = storage.AllocateBBSRAM(mBands);
  mBandBypasses = storage.AllocateBBSRAM(mBands);
  mWords = storage.AllocateBBSRAM(sizeof(ULONG) * WORDS * mBands);
  mExplicitQFlags = storage.AllocateBBSRAM(mBands);
  mExplicitQs = storage.AllocateBBSRAM(sizeof(double) * mBands);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  // LoadDefaults sends its own words. A true result sends the stored words as they are, without
  // recomputing them.
  if (storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, "SideChainPEQ", [&] {
    LoadDefaults();
  }, reset)) {
    mTransition = false;
    mTransitionCount = 0;
    SendAllCoefsToDriver();
  }
}

// --- Stored values

bool cSideChainPEQUnit::ValidBand(UBYTE band) const {
  if (band < mBands) return true;
  ERR_TRACE("Band out of range: %d", int(band));
  return false;
}

bool cSideChainPEQUnit::IsBypassed() const { return ReadStoredFlag(mBypassed); }
bool cSideChainPEQUnit::IsBandPass() const { return ReadStoredFlag(mBandPass); }
UWORD cSideChainPEQUnit::GetBandPassFreq() const { return ReadStored<UWORD>(mBandPassFrequency); }

// A band out of range gives a default band without a trace. Its words are 8, the word of a zero
// coefficient.
sBand cSideChainPEQUnit::GetBand(UBYTE b) const {
  sBand band;
  if (b >= mBands) return band;
  band.mGain = ReadStored<SWORD>(mGains + b * sizeof(SWORD));
  band.mFrequency = ReadStored<UWORD>(mFrequencies + b * sizeof(UWORD));
  band.mWidth = ReadStored<UWORD>(mWidths + b * sizeof(UWORD));
  band.mType = UBYTE(ReadStored<ULONG>(mTypes + b * sizeof(ULONG)));
  band.mQType = mQTypes[b];
  band.mBypass = ReadStoredFlag(mBandBypasses + b);
  // The words of all bands lie in one array, five per band: word 2 of band 1 is at index 7.
  for (int k = 0; k < WORDS; ++k) band.mWords[k] = ReadStored<ULONG>(mWords + (b * WORDS + k) * sizeof(ULONG));
  return band;
}

// Does not check b, so callers must keep it below mBands; a larger index would write outside the
// band's arrays.
void cSideChainPEQUnit::StoreBand(UBYTE b, const sBand& band) {
  WriteStored<SWORD>(mGains + b * sizeof(SWORD), band.mGain);
  WriteStored<UWORD>(mFrequencies + b * sizeof(UWORD), band.mFrequency);
  WriteStored<UWORD>(mWidths + b * sizeof(UWORD), band.mWidth);
  WriteStored<ULONG>(mTypes + b * sizeof(ULONG), band.mType);
  mQTypes[b] = band.mQType;
  WriteStoredFlag(mBandBypasses + b, band.mBypass);
  for (int k = 0; k < WORDS; ++k) WriteStored<ULONG>(mWords + (b * WORDS + k) * sizeof(ULONG), band.mWords[k]);
}

// Replaces the caller's band count with the unit's own, which the constructor has limited to the
// size of mBand.
void cSideChainPEQUnit::GetSettings(sSettings& settings) const {
  settings.mVersion = STATUS_VERSION;
  settings.mBands = mBands;
  settings.mBypassed = IsBypassed();
  settings.mBandPass = IsBandPass();
  settings.mBandPassFrequency = GetBandPassFreq();
  for (UBYTE b = 0; b < mBands; ++b) settings.mBand[b] = GetBand(b);
}

// --- Words

void cSideChainPEQUnit::CalculateFlatResponseCoeffs(UBYTE type, double f, double, double c[WORDS]) const {
  // The type changes nothing in the result; it is looked at only to trace an unknown one.
  if (!KnownType(type)) ERR_TRACE("Unknown filter type: %d", int(type));
  // A bell of 0 dB passes the signal unchanged, so a bypassed band stays in the chain as an
  // ordinary biquad.
  cBiquadFunctions::Bell(0.0, f, FLAT_BELL_Q, mS, mT, c[0], c[1], c[2], c[3], c[4]);
}

void cSideChainPEQUnit::CalculateCoeffs(UBYTE type, UBYTE qType, double G, double f, double Q,
                                        double c[WORDS]) const {
  // G and Q reach only the bell, where any non-zero qType selects the constant-Q form. The other
  // known types use a fixed Q or a fixed gain.
  switch (type) {
    case PEQ_BELL:
      if (qType != 0)
        cBiquadFunctions::ConstantQBell(G, f, Q, mS, mT, c[0], c[1], c[2], c[3], c[4]);
      else
        cBiquadFunctions::Bell(G, f, Q, mS, mT, c[0], c[1], c[2], c[3], c[4]);
      break;
    case PEQ_LPASS_BUTT_12:
      // A low pass set to 20 Hz is computed at 40 Hz, so it cannot close any further; the high
      // pass has no such floor.
      cBiquadFunctions::LPF(BUTTERWORTH_12_Q, std::max(f, LOW_PASS_FLOOR_HZ), mS, mT, mFs, c[0], c[1], c[2], c[3],
                            c[4]);
      break;
    case PEQ_HPASS_BUTT_12:
      cBiquadFunctions::HPF(BUTTERWORTH_12_Q, f, mS, mT, mFs, c[0], c[1], c[2], c[3], c[4]);
      break;
    case PEQ_LOW_CONTOUR:
      cBiquadFunctions::LFShelf(CONTOUR_GAIN_DB, f, mS, mT, c[0], c[1], c[2], c[3], c[4]);
      break;
    case PEQ_HIGH_CONTOUR:
      cBiquadFunctions::HFShelf(CONTOUR_GAIN_DB, f, mS, mT, c[0], c[1], c[2], c[3], c[4]);
      break;
    default:
      // A silent key would hold a gate shut: an unknown type passes the signal.
      CalculateFlatResponseCoeffs(type, f, Q, c);
      break;
  }
}

void cSideChainPEQUnit::RefreshBand(UBYTE b, bool defaults) {
  if (!ValidBand(b)) return;
  sBand band = GetBand(b);
  // The gain is stored in 1/256 dB: -1536 gives -6.0 dB.
  const double G = band.mGain / 256.0;
  // The high byte of the width selects the table entry: the default 3328 gives 13. The limit keeps
  // large widths such as 65535, which gives 255, inside the table.
  const double Q = defaults ? FLAT_BELL_Q : WIDTH_TO_Q_LOOKUP[std::min(band.mWidth >> 8, WIDTH_STEPS - 1)];
  const double f = ComputedFrequency(band.mFrequency);
  double c[WORDS] = {0.0, 0.0, 0.0, 0.0, 0.0};
  // The listen mode comes before the band's own type and bypass. Within it a running transition
  // wins, then the whole-filter bypass, then the band pass at the set frequency.
  if (IsBandPass()) {
    const double bandPassF = ComputedFrequency(GetBandPassFreq());
    if (mTransition)
      cBiquadFunctions::BandPass(BANDPASS_1_3_OCTAVE_Q, UWORDToFreq(CODE_12_KHZ), mT, c[0], c[1], c[2], c[3], c[4]);
    else if (IsBypassed())
      cBiquadFunctions::Bell(0.0, bandPassF, FLAT_BELL_Q, mS, mT, c[0], c[1], c[2], c[3], c[4]);
    else
      cBiquadFunctions::BandPass(BANDPASS_1_3_OCTAVE_Q, bandPassF, mT, c[0], c[1], c[2], c[3], c[4]);
  } else if (IsBypassed() || band.mBypass) {
    // Either bypass gives flat words but leaves the band's settings stored, so a refresh after the
    // bypass ends restores the filter.
    CalculateFlatResponseCoeffs(band.mType, f, Q, c);
  } else {
    CalculateCoeffs(band.mType, band.mQType, G, f, Q, c);
  }
  // The words are stored together with the settings they came from; sending them is left to the
  // caller.
  for (int k = 0; k < WORDS; ++k) band.mWords[k] = cBiquadFunctions::CoefficientToWord(c[k], mMultiplier);
  StoreBand(b, band);
}

void cSideChainPEQUnit::SendBandCoeffsToDriver(UBYTE b) {
  // Without a driver the settings and words are still kept in storage, and only the write is
  // skipped.
  if (!mDriver || !ValidBand(b)) return;
  const sBand band = GetBand(b);
  mDriver->UpdateCoefficients(b, band.mWords[0], band.mWords[1], band.mWords[2], band.mWords[3], band.mWords[4]);
}

void cSideChainPEQUnit::SendAllCoefsToDriver() {
  // Holds back this bulk send only. RefreshAndSendAll goes around the check, because that is how
  // the 12 kHz words themselves reach the driver.
  if (mTransition) return;
  for (UBYTE b = 0; b < mBands; ++b) SendBandCoeffsToDriver(b);
}

void cSideChainPEQUnit::RefreshAndSendAll() {
  // Each band is refreshed before it is sent; the other order would send the previous words.
  for (UBYTE b = 0; b < mBands; ++b) {
    RefreshBand(b, false);
    SendBandCoeffsToDriver(b);
  }
}

// --- Transition

void cSideChainPEQUnit::SetTransitionChange(bool on) {
  // Must be set before the refresh, since RefreshBand chooses between the 12 kHz and the final
  // band pass by it.
  mTransition = on;
  // Starting keeps the count; ending clears it.
  if (!on) mTransitionCount = 0;
  RefreshAndSendAll();
}

void cSideChainPEQUnit::TypeChangeTransition() {
  if (!mTransition) return;
  // With a limit of 2, the first two ticks raise the count to 2 and the third ends the transition
  // and sends the final words.
  if (mTransitionCount == NUMBER_OF_FRAMES_FOR_TEMP_TRANSITION)
    SetTransitionChange(false);
  else
    ++mTransitionCount;
}

// --- Setters

bool cSideChainPEQUnit::SetBypassed(bool bypassed) {
  if (bypassed == IsBypassed()) return false;
  WriteStoredFlag(mBypassed, bypassed);
  // Lifting the bypass while band pass is stored makes the listen mode audible, so it starts
  // through the transition, just as SetBandPass does.
  if (!bypassed && IsBandPass())
    SetTransitionChange(true);
  else
    RefreshAndSendAll();
  return true;
}

bool cSideChainPEQUnit::SetBandPass(bool bandPass) {
  if (bandPass == IsBandPass()) return false;
  WriteStoredFlag(mBandPass, bandPass);
  // Under a bypass the words are flat in either mode, so no transition is needed until the bypass
  // is lifted.
  if (bandPass && !IsBypassed())
    SetTransitionChange(true);
  else
    RefreshAndSendAll();
  return true;
}

bool cSideChainPEQUnit::SetBandPassFreq(UWORD frequency) {
  if (frequency == GetBandPassFreq()) return false;
  WriteStored<UWORD>(mBandPassFrequency, frequency);
  // Outside the listen mode no word depends on this frequency. It is stored for later, and the
  // caller gets false although the value changed.
  if (!IsBandPass()) return false;
  RefreshAndSendAll();
  return true;
}

// Stores the three values and recomputes words only when the listen mode starts; after other
// changes the caller has to supply or refresh the words. At most one of the two starts can run, as
// the first needs band pass stored on and the second needs it stored off.
bool cSideChainPEQUnit::PartialSetParametricData(bool bypassed, bool bandPass, UWORD frequency) {
  bool changed = false;
  if (bypassed != IsBypassed()) {
    WriteStoredFlag(mBypassed, bypassed);
    changed = true;
    if (!bypassed && IsBandPass()) SetTransitionChange(true);
  }
  if (bandPass != IsBandPass()) {
    WriteStoredFlag(mBandPass, bandPass);
    changed = true;
    if (bandPass && !IsBypassed()) SetTransitionChange(true);
  }
  // Storing the frequency after a start is early enough: the transition's words use 12 kHz, and
  // its end recomputes with the new value.
  if (frequency != GetBandPassFreq()) {
    WriteStored<UWORD>(mBandPassFrequency, frequency);
    changed = true;
  }
  return changed;
}

// The band must be stored first, because RefreshBand works from storage and not from this
// argument.
void cSideChainPEQUnit::ApplyBandField(UBYTE b, const sBand& band) {
  StoreBand(b, band);
  RefreshBand(b, false);
  SendBandCoeffsToDriver(b);
}

// Each setter made here leaves storage and driver alone when the value is unchanged. Otherwise it
// reads the whole band and replaces one field, so the other settings survive the store.
#define SIDE_CHAIN_BAND_SETTER(Name, Type, Field)        \
  bool cSideChainPEQUnit::Name(UBYTE b, Type value) {    \
    if (!ValidBand(b)) return false;                     \
    sBand band = GetBand(b);                             \
    if (band.Field == value) return false;               \
    band.Field = value;                                  \
    ApplyBandField(b, band);                             \
    return true;                                         \
  }
SIDE_CHAIN_BAND_SETTER(SetBandGain, SWORD, mGain)
SIDE_CHAIN_BAND_SETTER(SetBandFrequency, UWORD, mFrequency)
SIDE_CHAIN_BAND_SETTER(SetBandWidthIndex, UWORD, mWidth)
SIDE_CHAIN_BAND_SETTER(SetBandType, UBYTE, mType)
SIDE_CHAIN_BAND_SETTER(SetBandQType, UBYTE, mQType)
SIDE_CHAIN_BAND_SETTER(SetBandBypass, bool, mBypass)
#undef SIDE_CHAIN_BAND_SETTER

bool cSideChainPEQUnit::UpdateBandFullData(UBYTE b, const sBand& data) {
  if (!ValidBand(b)) return false;
  const sBand band = GetBand(b);
  // Differing words count as a change even when all settings match, since the words are taken as
  // received.
  const bool changed = band.mGain != data.mGain || band.mFrequency != data.mFrequency ||
                       band.mWidth != data.mWidth || band.mType != data.mType || band.mQType != data.mQType ||
                       band.mBypass != data.mBypass ||
                       std::memcmp(band.mWords, data.mWords, sizeof(band.mWords)) != 0;
  if (changed) StoreBand(b, data);
  return changed;
}

void cSideChainPEQUnit::SetBandFullData(UBYTE b, const sBand& data, bool send) {
  if (!ValidBand(b)) return;
  StoreBand(b, data);
  // During a transition the received words are only stored; the refresh that ends it recomputes
  // and replaces them.
  if (send && !mTransition) SendBandCoeffsToDriver(b);
}

// --- Defaults

void cSideChainPEQUnit::LoadDefaults() {
  // One or two bands start bypassed, so the words computed below are flat until the bypass is
  // lifted.
  WriteStoredFlag(mBypassed, mBands < 3);
  WriteStoredFlag(mBandPass, false);
  WriteStored<UWORD>(mBandPassFrequency, CODE_200_HZ);
  // Cleared before the bands are refreshed: a running transition would also make
  // SendAllCoefsToDriver return without sending.
  mTransition = false;
  mTransitionCount = 0;
  for (UBYTE b = 0; b < mBands; ++b) {
    sBand band = GetBand(b);
    band.mGain = 0;
    band.mWidth = DEFAULT_WIDTH;
    band.mQType = 0;
    band.mBypass = false;
    if (mBands == 2) {
      // Two bands start as a high pass at 50 Hz and a low pass at 20 kHz, leaving the range
      // between them open.
      band.mType = b == 0 ? PEQ_HPASS_BUTT_12 : PEQ_LPASS_BUTT_12;
      band.mFrequency = b == 0 ? CODE_50_HZ : CODE_20_KHZ;
    } else {
      ERR_TRACE("Unknown number of bands");
    }
    StoreBand(b, band);
    mExplicitQFlags[b] = 0;
    WriteStored<double>(mExplicitQs + b * sizeof(double), 0.0);
    RefreshBand(b, true);
  }
  SendAllCoefsToDriver();
}
