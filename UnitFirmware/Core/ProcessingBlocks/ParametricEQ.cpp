/*
 * Keeps an equaliser's bands in non-volatile storage and sends their coefficient words to the FPGA
 * through the driver. Storage is the only copy of the band data: setters store first, and the
 * hardware write then reads the words back, so an EQ that is disabled or has no driver still
 * collects settings that a later enable can write. Band messages and version 3 statuses bring
 * finished words, older statuses on an ordinary EQ have theirs recomputed, and the defaults
 * compute their own. Coefficients reach the processor through one call per band, which ends in the
 * driver at the bottom.
 */
#include "ParametricEQ.h"

#include "Channels/ObjectMessages.h"
#include "DSP/BiquadFunctions.h"
#include "DSP/FPGAAudioProc.h"
#include "StatusCodec.h"
#include "Trace.h"

using namespace nChannelObjects;
using namespace nParametricEQ;
using namespace nPEQ;

namespace {

// Used for both the row table and mBands, so the message length and the stored bands agree. 0
// becomes 1 and anything above MAX_BANDS becomes MAX_BANDS, but a count such as 3 passes and then
// has no default table.
UBYTE UsableBands(UBYTE bands) {
  if (bands < 1) return 1;
  return bands > MAX_BANDS ? MAX_BANDS : bands;
}

const UBYTE SETTABLE_RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;

// Defaults of an EQ that is not a crossover way: per band type, code and the frequency
// its flat words are computed at.
struct sBandDefault {
  UBYTE mType;
  UWORD mCode;
  double mFlatHz;
};
const sBandDefault ONE_BAND[] = {{PEQ_HPASS_BUTT_12, CODE_100_HZ, 100}};
const sBandDefault TWO_BANDS[] = {{PEQ_HPASS_BUTT_12, CODE_50_HZ, 50}, {PEQ_LPASS_BUTT_12, CODE_20_KHZ, 20000}};
// Band 3 keeps its code for 10 kHz with flat words at 7 kHz (a flat bell is flat anywhere).
const sBandDefault FOUR_BANDS[] = {{PEQ_BELL, CODE_63_HZ, 63},
                                   {PEQ_BELL, CODE_200_HZ, 200},
                                   {PEQ_BELL, CODE_2500_HZ, 2500},
                                   {PEQ_BELL, CODE_10_KHZ, 7000}};
const sBandDefault EIGHT_BANDS[] = {{PEQ_LFSHELF, CODE_63_HZ, 63},     {PEQ_BELL, CODE_200_HZ, 200},
                                    {PEQ_BELL, CODE_400_HZ, 400},      {PEQ_BELL, CODE_800_HZ, 800},
                                    {PEQ_BELL, CODE_1600_HZ, 1600},    {PEQ_BELL, CODE_2500_HZ, 2500},
                                    {PEQ_BELL, CODE_5_KHZ, 5000},      {PEQ_HFSHELF, CODE_7_KHZ, 7000}};

// Each table has exactly as many entries as its case, so an index below the band count stays
// inside it. Other counts give null, which LoadBandDefaults checks.
const sBandDefault* BandDefaults(UBYTE bands) {
  switch (bands) {
    case 1:
      return ONE_BAND;
    case 2:
      return TWO_BANDS;
    case 4:
      return FOUR_BANDS;
    case 8:
      return EIGHT_BANDS;
    default:
      return nullptr;
  }
}

// Defaults of one crossover way: bands 0 and 1 a high pass at mLowHz or bells at mLowCode,
// bands 2 to 5 bells at mMidCode, bands 6 and 7 a low pass at mHighHz or bells at mHighCode.
struct sXOverWayDefault {
  bool mHighPass;
  UWORD mLowCode;
  // 0 where mHighPass is false, as mHighHz is where mLowPass is false: those bands take the flat
  // words at XOVER_FLAT_HZ instead.
  double mLowHz;
  UWORD mMidCode;
  bool mLowPass;
  UWORD mHighCode;
  double mHighHz;
};
const sXOverWayDefault HP_1K_LP_8K = {true, CODE_1_KHZ, 1000, CODE_1600_HZ, true, CODE_8_KHZ, 8000};
// Indexed [ways - 1][way]. The middle way of three is [2][1], a high pass at 1 kHz and a low pass
// at 8 kHz. Entries past the last way of a row are zero-filled, so way must be checked against
// ways before the look-up.
const sXOverWayDefault XOVER_DEFAULTS[cParametricEQ::MAX_XOVER_WAYS][cParametricEQ::MAX_XOVER_WAYS] = {
    {HP_1K_LP_8K},
    {{false, CODE_20_HZ, 0, CODE_20_HZ, true, CODE_4_KHZ, 4000},
     {true, CODE_4_KHZ, 4000, CODE_20_KHZ, false, CODE_20_KHZ, 0}},
    {{false, CODE_20_HZ, 0, CODE_20_HZ, true, CODE_1_KHZ, 1000},
     HP_1K_LP_8K,
     {true, CODE_8_KHZ, 8000, CODE_20_KHZ, false, CODE_20_KHZ, 0}},
    {{false, CODE_20_HZ, 0, CODE_20_HZ, true, CODE_1_KHZ, 1000},
     {true, CODE_1_KHZ, 1000, CODE_1600_HZ, true, CODE_4_KHZ, 4000},
     {true, CODE_4_KHZ, 4000, CODE_1600_HZ, true, CODE_8_KHZ, 8000},
     {true, CODE_8_KHZ, 8000, CODE_20_KHZ, false, CODE_20_KHZ, 0}},
};
// The frequency a crossover way's bells are given flat words at.
const double XOVER_FLAT_HZ = 1600.0;

}  // namespace

// This base is built before cProcessingBlock, which takes RowTable() in its constructor, so it
// must stay first in the class's base list. mBands does not exist yet at this point, hence the
// second UsableBands call.
sParametricEQRows::sParametricEQRows(UBYTE bands) {
  mRows[0] = ParameterRow(cParametricEQ::METHOD_BAND, BAND_MESSAGE_LENGTH, PARAMETER_BYTES, SETTABLE_RECALLABLE);
  mRows[1] =
      ParameterRow(cParametricEQ::METHOD_ALL_BANDS, AllBandsLength(UsableBands(bands)), PARAMETER_BYTES,
                   SETTABLE_RECALLABLE);
  mRows[2] = ParameterRow(cParametricEQ::METHOD_BYPASS, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE);
}

// --- DSP object

cParametricEQ::cParametricEQ(const char* name, UBYTE bands, cParametricEQDriver* driver,
                             cNonVolatileStorageManager& storage, double scale, double period, double rate,
                             ULONG multiplier, bool defaults, bool enabled, bool crossover, UBYTE ways, UBYTE way,
                             bool widthMode)
    : sParametricEQRows(bands),
      cProcessingBlock(name, NUMBER_OF_PARAMETERS, RowTable(), storage, START_SENTINEL, END_SENTINEL, true),
      mDriver(driver),
      mBands(UsableBands(bands)),
      mSetup{scale, period, rate, double(multiplier), widthMode},
      mEnabled(enabled),
      mCrossover(crossover),
      mWays(ways),
      mWay(way) {
  if (mBands != bands) ERR_TRACE("%s: %d bands, %d kept", name, int(bands), int(mBands));
  // The order and sizes of these reservations are the layout of the stored data, so changing them
  // would make data already stored land in the wrong fields. A band takes 20 + 2 + 2 + 2 + 1 + 1 =
  // 28 bytes, so 8 bands and the bypass take 225.
  mWords = Reserve(sizeof(ULONG) * WORDS * mBands);
  mGains = Reserve(sizeof(SWORD) * mBands);
  mFrequencies = Reserve(sizeof(UWORD) * mBands);
  mQs = Reserve(sizeof(UWORD) * mBands);
  mTypes = Reserve(mBands);
  mBandBypasses = Reserve(mBands);
  mBypass = Reserve(1);
  // Has to follow the last Reserve, because loading or defaulting the state uses all of the
  // pointers above.
  StartFromStorage(defaults);
}

// A band number out of range gives a default-constructed sBand. Words lie band after band: word 3
// of band 2 is at (2 * 5 + 3) * 4 = byte 52.
sBand cParametricEQ::GetBand(UBYTE b) const {
  sBand band;
  if (b >= mBands) return band;
  for (int k = 0; k < WORDS; ++k) band.mWords[k] = ReadStored<ULONG>(mWords + (b * WORDS + k) * sizeof(ULONG));
  band.mGain = ReadStored<SWORD>(mGains + b * sizeof(SWORD));
  band.mFrequency = ReadStored<UWORD>(mFrequencies + b * sizeof(UWORD));
  band.mQ = ReadStored<UWORD>(mQs + b * sizeof(UWORD));
  band.mType = mTypes[b];
  band.mBypass = mBandBypasses[b];
  return band;
}

// Does not check b: the caller must pass a number below mBands, or the write lands outside this
// EQ's words. The same holds for StoreSettings.
void cParametricEQ::StoreWords(UBYTE b, const ULONG words[WORDS]) {
  for (int k = 0; k < WORDS; ++k) WriteStored<ULONG>(mWords + (b * WORDS + k) * sizeof(ULONG), words[k]);
}

void cParametricEQ::StoreSettings(UBYTE b, const sBand& settings) {
  WriteStored<SWORD>(mGains + b * sizeof(SWORD), settings.mGain);
  WriteStored<UWORD>(mFrequencies + b * sizeof(UWORD), settings.mFrequency);
  WriteStored<UWORD>(mQs + b * sizeof(UWORD), settings.mQ);
  mTypes[b] = settings.mType;
  mBandBypasses[b] = settings.mBypass;
}

void cParametricEQ::SetBand(UBYTE b, const sBand& settings) {
  StoreWords(b, settings.mWords);
  // Must come after StoreWords, because WriteBand takes the words from storage and not from
  // settings.
  WriteBand(b);
  StoreSettings(b, settings);
}

void cParametricEQ::WriteBand(UBYTE b) {
  if (!mEnabled || !mDriver) return;
  const sBand band = GetBand(b);
  mDriver->UpdateCoefficients(b, band.mWords[0], band.mWords[1], band.mWords[2], band.mWords[3], band.mWords[4]);
}

void cParametricEQ::UpdateParametric() {
  for (UBYTE b = 0; b < mBands; ++b) WriteBand(b);
}

void cParametricEQ::SetEnabled(bool enabled) {
  // Set before the update because WriteBand tests it. Disabling therefore writes nothing, and the
  // hardware keeps its last words until something else writes them.
  mEnabled = enabled;
  UpdateParametric();
}

void cParametricEQ::ReadAllBands(sAllBands& all) const {
  for (UBYTE b = 0; b < mBands; ++b) all.mBand[b] = GetBand(b);
  all.mBypass = *mBypass;
}

// Uses the stored settings and the stored EQ bypass, so both must be up to date before the call.
void cParametricEQ::RecomputeWords(UBYTE b, ULONG words[WORDS]) const {
  ComputeBandWords(mSetup, b, GetBand(b), *mBypass != 0, words);
}

void cParametricEQ::InformNewSettings() { InformParameters({METHOD_BYPASS, METHOD_ALL_BANDS}); }

// --- Parameters

cParameterObject::eSetResult cParametricEQ::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                         cVIDurMessage& message, eParameterOrigin) {
  switch (parameter.Kind()) {
    case METHOD_BAND: {
      sBandMessage band;
      if (!ReadBandMessage(message, GetName(), mBands, band)) return PARAMETER_HANDLED;
      SetBand(band.mNumber, band.mBand);
      return PARAMETER_INFORM;
    }
    case METHOD_ALL_BANDS: {
      sAllBands all(mBands);
      // The whole message is read into a local copy first, so one that cannot be read leaves every
      // band and the bypass as they were.
      if (!cStatusCodec::Read(message, GetName(), AllBandsLayout, all)) return PARAMETER_HANDLED;
      for (UBYTE b = 0; b < mBands; ++b) SetBand(b, all.mBand[b]);
      *mBypass = all.mBypass;
      return PARAMETER_INFORM;
    }
    // Only METHOD_BYPASS is left of the three rows. Its byte comes in value, while the two band
    // methods read their payload from message.
    default:
      *mBypass = value.Byte();
      return PARAMETER_INFORM;
  }
}

bool cParametricEQ::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case METHOD_ALL_BANDS: {
      sAllBands all(mBands);
      ReadAllBands(all);
      cStatusCodec codec = cStatusCodec::Writer(value, AllBandsLength(mBands));
      AllBandsLayout(codec, all);
      return codec.Finish();
    }
    case METHOD_BYPASS:
      nParameterValue::SetUBYTE(value, *mBypass);
      return true;
    // METHOD_BAND ends here: a request for it does not say which band is wanted.
    default:
      return false;
  }
}

void cParametricEQ::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                    VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod == METHOD_BAND) {
    ERR_TRACE("M_EQ_BAND_SET - Cannot by read, method %u", unsigned(sourceMethod));
    return;
  }
  cProcessingBlock::UpdateNewObject(connectionId, handle, method, sourceMethod);
}

// --- Status

void cParametricEQ::SetStatus(const cVIDurMessage& message) {
  sAllBands status(mBands);
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, status)) return;
  // With recompute set, the words in the status are ignored. A crossover way takes them as sent,
  // whatever the version.
  const bool recompute = (status.mVersion == 1 || status.mVersion == 2) && !mCrossover;
  bool changed = false;
  for (UBYTE b = 0; b < mBands; ++b) {
    const sBand& in = status.mBand[b];
    const sBand now = GetBand(b);
    // Only bands whose words differ reach the hardware: a version 3 status that changes one band
    // of eight causes one write. A change of settings alone is stored without a write.
    if (!recompute && !in.SameWords(now)) {
      StoreWords(b, in.mWords);
      WriteBand(b);
      changed = true;
    }
    if (!in.SameSettings(now)) {
      StoreSettings(b, in);
      changed = true;
    }
  }
  if (status.mBypass != *mBypass) {
    *mBypass = status.mBypass;
    changed = true;
  }
  // Runs after the loop and the bypass store because RecomputeWords reads both from storage. Every
  // band is written here, even when its words come out the same.
  if (recompute) {
    for (UBYTE b = 0; b < mBands; ++b) {
      sBand computed;
      RecomputeWords(b, computed.mWords);
      if (!computed.SameWords(GetBand(b))) {
        StoreWords(b, computed.mWords);
        changed = true;
      }
      WriteBand(b);
    }
  }
  if (status.mVersion == 1 && mCrossover) CorrectXOverFrequencies();
  if (changed) InformNewSettings();
}

void cParametricEQ::WriteStatus(cVIDurMessage& message) {
  sAllBands status(mBands);
  status.mVersion = STATUS_VERSION;
  ReadAllBands(status);
  // The extra byte is the version in front of the all-bands payload: 8 bands give 225 + 1 = 226
  // bytes.
  cStatusCodec::Write(message, StatusLayout, status, AllBandsLength(mBands) + 1);
}

void cParametricEQ::CorrectXOverFrequencies() {
  if (mWays < 2 || mWays > MAX_XOVER_WAYS || mBands <= 6) {
    ERR_TRACE("mNumberOfXOverWays = %d", int(mWays));
    return;
  }
  // Only the frequency codes of bands 0 and 6 change; their words stay. With three ways, way 0
  // gets 20 Hz in band 0, way 2 gets 20 kHz in band 6 and way 1 is left alone.
  if (mWay == 0) WriteStored<UWORD>(mFrequencies, CODE_20_HZ);
  if (mWay == mWays - 1) WriteStored<UWORD>(mFrequencies + 6 * sizeof(UWORD), CODE_20_KHZ);
}

// --- Defaults and start-up

void cParametricEQ::ApplyStoredState() { UpdateParametric(); }

void cParametricEQ::Reset() {
  SetRecallFilter(false);
  LoadDefaults();
}

void cParametricEQ::LoadDefaults() {
  if (mCrossover)
    LoadXOverDefaults();
  else
    LoadBandDefaults();
  *mBypass = 0;
  // The loaders only store, so the hardware is updated here in one pass. This and the inform below
  // also happen when a loader gave up early and left the bands as they were.
  UpdateParametric();
  InformNewSettings();
}

void cParametricEQ::LoadBandDefaults() {
  const sBandDefault* defaults = BandDefaults(mBands);
  for (UBYTE b = 0; b < mBands; ++b) {
    // Starts from the stored band so that, for a count without a table, type and frequency code
    // keep their stored values while the words are set to those of 0.0.
    sBand band = GetBand(b);
    band.mGain = 0;
    band.mQ = DEFAULT_Q_WORD;
    band.mBypass = 0;
    if (defaults) {
      band.mType = defaults[b].mType;
      band.mFrequency = defaults[b].mCode;
      double c[WORDS];
      // A bell with 0 gain passes the signal unchanged, so every band starts flat whatever its
      // type says: the single band of a one-band EQ is stored as a high pass at 100 Hz but has no
      // effect yet.
      cBiquadFunctions::Bell(0.0, defaults[b].mFlatHz, FLAT_BELL_Q, mSetup.mScale, mSetup.mPeriod, c[0], c[1], c[2],
                             c[3], c[4]);
      for (int k = 0; k < WORDS; ++k) band.mWords[k] = cBiquadFunctions::CoefficientToWord(c[k], mSetup.mMultiplier);
    } else {
      ERR_TRACE("Unknown number of bands");
      for (ULONG& word : band.mWords) word = cBiquadFunctions::CoefficientToWord(0.0, mSetup.mMultiplier);
    }
    StoreWords(b, band.mWords);
    StoreSettings(b, band);
  }
}

void cParametricEQ::LoadXOverDefaults() {
  if (mBands != MAX_BANDS) {
    ERR_TRACE("XOver without the correct number of bands");
    return;
  }
  // This check and the next keep both indexes of XOVER_DEFAULTS in range.
  if (mWays < 1 || mWays > MAX_XOVER_WAYS) {
    ERR_TRACE("mNumberOfXOverWays = %d", int(mWays));
    return;
  }
  if (mWay >= mWays) {
    ERR_TRACE("mXOverBandNumber = %d", int(mWay));
    return;
  }
  const sXOverWayDefault& way = XOVER_DEFAULTS[mWays - 1][mWay];
  double flat[WORDS], highPass[WORDS], lowPass[WORDS];
  const double S = mSetup.mScale, T = mSetup.mPeriod;
  cBiquadFunctions::Bell(0.0, XOVER_FLAT_HZ, FLAT_BELL_Q, S, T, flat[0], flat[1], flat[2], flat[3], flat[4]);
  // Both filters are computed for every way, also where the table has 0 Hz; the loop below then
  // picks the flat words for that side.
  cBiquadFunctions::HPF(BUTTERWORTH_12_Q, way.mLowHz, S, T, SAMPLING_FREQ_96k, highPass[0], highPass[1],
                        highPass[2], highPass[3], highPass[4]);
  cBiquadFunctions::LPF(BUTTERWORTH_12_Q, way.mHighHz, S, T, SAMPLING_FREQ_96k, lowPass[0], lowPass[1], lowPass[2],
                        lowPass[3], lowPass[4]);
  // Way 0 of two, for example: bands 0 to 5 become flat bells with the 20 Hz code, and bands 6 and
  // 7 both become the 4 kHz low pass.
  for (UBYTE b = 0; b < mBands; ++b) {
    sBand band;
    band.mGain = 0;
    band.mQ = DEFAULT_Q_WORD;
    band.mBypass = 0;
    const double* c = flat;
    band.mType = PEQ_BELL;
    band.mFrequency = way.mMidCode;
    if (b < 2) {
      band.mFrequency = way.mLowCode;
      if (way.mHighPass) {
        // Bands 0 and 1 get the same second-order Butterworth words; the two in series make the 24
        // dB per octave slope. Bands 6 and 7 do the same for the low pass.
        band.mType = PEQ_HPASS_LWR_24;
        c = highPass;
      }
    } else if (b >= 6) {
      band.mFrequency = way.mHighCode;
      if (way.mLowPass) {
        band.mType = PEQ_LPASS_LWR_24;
        c = lowPass;
      }
    }
    for (int k = 0; k < WORDS; ++k) band.mWords[k] = cBiquadFunctions::CoefficientToWord(c[k], mSetup.mMultiplier);
    StoreWords(b, band.mWords);
    StoreSettings(b, band);
  }
}

// --- Driver

cParametricEQDriver::cParametricEQDriver(const char* name, UBYTE bands, cNonVolatileStorageManager& storage,
                                         double scale, double period, double rate, ULONG multiplier,
                                         UWORD coefficientBase, cFPGAAudioProc* processor, bool defaults,
                                         bool enabled, bool crossover, UBYTE ways, UBYTE way)
    : mProcessor(processor), mCoefficientBase(coefficientBase) {
  // Created in the body, once mProcessor and mCoefficientBase are set, because the object may
  // already write its bands through this driver while it is being constructed.
  Own(tOwned<cParametricEQ>(new cParametricEQ(name, bands, this, storage, scale, period, rate, multiplier, defaults,
                                              enabled, crossover, ways, way, false)));
}

void cParametricEQDriver::UpdateCoefficients(UBYTE band, ULONG b0, ULONG b1, ULONG b2, ULONG c3, ULONG c4) {
  // Without a processor the write is dropped; the words remain in the object's storage.
  if (!mProcessor) return;
  // Each band takes five addresses: with a base of 100, band 3 starts at 115. The arguments go in
  // reverse within each group, so keep this order when changing either signature.
  mProcessor->WriteOneBiquad(UWORD(mCoefficientBase + 5 * band), b2, b1, b0, c4, c3);
}
