/*
 * Runs a 28-band graphic EQ as a stored state object and a driver that turns its requests into
 * coefficient and path gain writes. Messages change the stored bytes first, and the hardware is
 * then written from those bytes. Fader moves take a longer way: they mark the band, and the next
 * tick computes corrected gains, biquad words and the messages to clients. Band and bypass writes
 * are held back while the stored type is GEQ_PARAMETRIC, so a new type must be stored before the
 * methods that test it are called.
 */
#include "GraphicEQ.h"

#include "Channels/ObjectMessages.h"
#include "DSP/FPGAMixProc.h"
#include "ParametricEQ.h"
#include "StatusCodec.h"
#include "Trace.h"

using namespace nChannelObjects;
using namespace nGraphicEQ;

namespace {
const UBYTE SETTABLE_RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
typedef cGraphicEQUnit U;
// The band and fader rows each cover 28 consecutive methods, which with the four single ones gives
// the 60 of NUMBER_OF_PARAMETERS.
const sParameterRow GRAPHIC_EQ_PARAMETERS[] = {
    ParameterRow(U::METHOD_BYPASS, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
    ParameterRow(U::METHOD_SETTINGS, U::SETTINGS_LENGTH, PARAMETER_BYTES, SETTABLE_RECALLABLE),
    ParameterRow(U::METHOD_TYPE, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
    // Sent only.
    ParameterRow(U::METHOD_GRAPH_DATA, U::GRAPH_DATA_LENGTH, PARAMETER_BYTES, 0),
    sParameterRow{U::METHOD_BAND, NUMBER_OF_BANDS, U::METHOD_BAND, 0, 0, 0, U::BAND_RECORD_LENGTH, PARAMETER_BYTES,
                  SETTABLE_RECALLABLE},
    sParameterRow{U::METHOD_FADER, NUMBER_OF_BANDS, U::METHOD_FADER, 0, 0, 0, 2, PARAMETER_UWORD,
                  SETTABLE_RECALLABLE},
};
const cParameterTable GRAPHIC_EQ_TABLE(GRAPHIC_EQ_PARAMETERS);

// With b0 at unity and the other words zero, a biquad passes its input unchanged.
const ULONG FLAT_WORDS[WORDS] = {cGraphicEQDriver::UNITY, 0, 0, 0, 0};

bool SameWords(const ULONG a[WORDS], const ULONG b[WORDS]) {
  for (int k = 0; k < WORDS; ++k)
    if (a[k] != b[k]) return false;
  return true;
}
}  // namespace

// The same layout serves reading and writing, so both directions stay in step. One band takes 2 +
// 5 * 4 = 22 bytes, which must match BAND_RECORD_LENGTH.
void cGraphicEQUnit::BandLayout(cStatusCodec& codec, sBand& band) {
  codec.Word(band.mFader);
  for (ULONG& word : band.mWords) codec.Long(word);
}

void cGraphicEQUnit::SettingsLayout(cStatusCodec& codec, sSettings& settings) {
  codec.Byte(settings.mBypass);
  codec.Byte(settings.mType);
  for (sBand& band : settings.mBand) BandLayout(codec, band);
}

// Bypass and type follow the bands here but precede them in the settings, so the two records
// cannot be exchanged even without the version byte.
void cGraphicEQUnit::StatusLayout(cStatusCodec& codec, sSettings& status) {
  if (!codec.Version(status.mVersion, {GEQ_VERSION1}, "Version number mismatch")) return;
  for (sBand& band : status.mBand) BandLayout(codec, band);
  codec.Byte(status.mBypass);
  codec.Byte(status.mType);
}

// --- DSP object

cGraphicEQUnit::cGraphicEQUnit(const char* name, cGraphicEQDriver* driver, cNonVolatileStorageManager& storage,
                               cParametricEQ* secondEQ, bool defaults)
    : cProcessingBlock(name, NUMBER_OF_PARAMETERS, GRAPHIC_EQ_TABLE, storage, START_SENTINEL, END_SENTINEL, false,
                       true),
      mDriver(driver),
      mSecondEQ(secondEQ),
      mStarted(false),
      mCorrected{},
      mApplied{},
      mBellType{},
      mErrorSet{},
      mDirty{},
      mRecalculate(false),
      mTempMute(false),
      mTempMuteFrames(0) {
  // The order and sizes of these reservations define the stored image: 560 bytes of words, 56 of
  // faders, then bypass and type. They must come before StartFromStorage, because the methods that
  // load or apply state use these pointers.
  mWords = Reserve(sizeof(ULONG) * WORDS * NUMBER_OF_BANDS);
  mFaders = Reserve(sizeof(UWORD) * NUMBER_OF_BANDS);
  mBypass = Reserve(1);
  mType = Reserve(1);
  StartFromStorage(defaults);
  // Until this is set, LoadDefaults also resets the type; afterwards it keeps the user's type.
  mStarted = true;
  // UpdateGraphic and SendBypassedToDriver do nothing in this type, so the flat bands have to be
  // sent here explicitly.
  if (*mType == GEQ_PARAMETRIC) HandOverToParametric();
  EnableSecondEQ();
  SetRecallFilter(true);
}

cGraphicEQUnit::sBand cGraphicEQUnit::GetBand(UBYTE b) const {
  sBand band;
  // A band out of range gives the default band: flat fader and five zero words.
  if (b >= NUMBER_OF_BANDS) return band;
  band.mFader = ReadStored<UWORD>(mFaders + b * sizeof(UWORD));
  // Words lie band after band: word 2 of band 3 is at (3 * 5 + 2) * 4 = byte 68.
  for (int k = 0; k < WORDS; ++k) band.mWords[k] = ReadStored<ULONG>(mWords + (b * WORDS + k) * sizeof(ULONG));
  return band;
}

void cGraphicEQUnit::StoreWords(UBYTE b, const ULONG words[WORDS]) {
  for (int k = 0; k < WORDS; ++k) WriteStored<ULONG>(mWords + (b * WORDS + k) * sizeof(ULONG), words[k]);
}

void cGraphicEQUnit::StoreBand(UBYTE b, const sBand& band) {
  WriteStored<UWORD>(mFaders + b * sizeof(UWORD), band.mFader);
  StoreWords(b, band.mWords);
}

void cGraphicEQUnit::ReadSettings(sSettings& settings) const {
  settings.mBypass = *mBypass;
  settings.mType = *mType;
  for (UBYTE b = 0; b < NUMBER_OF_BANDS; ++b) settings.mBand[b] = GetBand(b);
}

// Sends what is stored, so new words must be stored before this is called.
void cGraphicEQUnit::WriteBand(UBYTE b) {
  if (*mType == GEQ_PARAMETRIC || !mDriver) return;
  mDriver->UpdateCoeff(b, GetBand(b).mWords);
}

void cGraphicEQUnit::UpdateGraphic() {
  for (UBYTE b = 0; b < NUMBER_OF_BANDS; ++b) WriteBand(b);
}

void cGraphicEQUnit::HandOverToParametric() {
  if (!mDriver) return;
  // Goes straight to the driver, because WriteBand holds everything back in this type.
  for (UBYTE b = 0; b < NUMBER_OF_BANDS; ++b) mDriver->UpdateCoeff(b, FLAT_WORDS);
  mDriver->SetBypass(false);
}

void cGraphicEQUnit::EnableSecondEQ() {
  if (mSecondEQ) mSecondEQ->SetEnabled(*mType == GEQ_PARAMETRIC);
}

// The type is stored first because the calls below test it. Towards parametric, the flat bands go
// out before the second EQ is enabled, so they cannot overwrite anything it writes. Away from it,
// the bypass goes out before the mute: SetBypass(false) puts the EQ path at unity and would undo a
// mute set earlier. Only this direction mutes. The caller sends the bands afterwards.
void cGraphicEQUnit::ChangeType(UBYTE type) {
  *mType = type;
  if (type == GEQ_PARAMETRIC) HandOverToParametric();
  EnableSecondEQ();
  if (type != GEQ_PARAMETRIC) {
    SendBypassedToDriver();
    SetTempBypass(true);
  }
}

void cGraphicEQUnit::SendBypassedToDriver() {
  if (*mType == GEQ_PARAMETRIC || !mDriver) return;
  mDriver->SetBypass(*mBypass != 0);
}

void cGraphicEQUnit::SetTempBypass(bool on) {
  // When bypassed, the EQ path is already silent, and a later release to unity would add it to the
  // dry signal.
  if (*mBypass) return;
  mTempMute = on;
  mTempMuteFrames = 0;
  if (*mType != GEQ_PARAMETRIC && mDriver) mDriver->SetTempBypass(on);
}

// --- Parameters

cParameterObject::eSetResult cGraphicEQUnit::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                          cVIDurMessage& message, eParameterOrigin) {
  switch (parameter.Kind()) {
    case METHOD_BYPASS:
      if (value.Byte() != *mBypass) {
        *mBypass = value.Byte();
        SendBypassedToDriver();
      }
      return PARAMETER_INFORM;
    case METHOD_SETTINGS: {
      sSettings settings;
      // The whole record is read into a local copy first, so a message that fails to decode leaves
      // the stored state untouched.
      if (!cStatusCodec::Read(message, GetName(), SettingsLayout, settings)) return PARAMETER_HANDLED;
      for (UBYTE b = 0; b < NUMBER_OF_BANDS; ++b) StoreBand(b, settings.mBand[b]);
      if (settings.mBypass != *mBypass) {
        *mBypass = settings.mBypass;
        // Leaving type 4, this call still sees the old type and sends nothing; ChangeType then
        // sends the new bypass.
        SendBypassedToDriver();
      }
      if (settings.mType != *mType) ChangeType(settings.mType);
      UpdateGraphic();
      return PARAMETER_INFORM;
    }
    case METHOD_TYPE:
      if (value.Byte() != *mType) {
        ChangeType(value.Byte());
        UpdateGraphic();
      }
      return PARAMETER_INFORM;
    case METHOD_BAND: {
      sBand band;
      cStatusCodec codec = cStatusCodec::Reader(message, GetName());
      BandLayout(codec, band);
      if (!codec.Finish()) return PARAMETER_HANDLED;
      // The words are taken as they come, with no correction for neighbouring bands and no
      // recalculation on the tick.
      SetBandFaderAndCoeffAndInform(UBYTE(parameter.mFirst), band);
      return PARAMETER_INFORM;
    }
    case METHOD_FADER:
      ProcessFader(UBYTE(parameter.mFirst), value.Word());
      // Not passed on here: clients get the fader together with its computed words in the band
      // record that CalculateNewCoeffs sends.
      return PARAMETER_HANDLED;
    default:
      return PARAMETER_HANDLED;
  }
}

bool cGraphicEQUnit::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  if (parameter.Kind() != METHOD_SETTINGS) return false;
  sSettings settings;
  ReadSettings(settings);
  cStatusCodec codec = cStatusCodec::Writer(value, SETTINGS_LENGTH);
  SettingsLayout(codec, settings);
  return codec.Finish();
}

bool cGraphicEQUnit::HandleBlockMethod(cVIDurMessage& message) {
  if (message.mMethod != METHOD_LOAD_DEFAULTS_WITH_TYPE) return false;
  ApplyDefaults(true);
  return true;
}

void cGraphicEQUnit::SetBandFaderAndCoeffAndInform(UBYTE b, const sBand& band) {
  StoreBand(b, band);
  WriteBand(b);
  InformOwnUWORD(VX_NET_DATA_SCALE(METHOD_FADER + b), band.mFader);
  InformBand(b);
}

// Words go out high byte first: 0x12345678 as word 0 fills data[1] to data[4] with 12, 34, 56, 78.
void cGraphicEQUnit::GraphData(UBYTE band, const ULONG words[WORDS], UBYTE data[GRAPH_DATA_LENGTH]) {
  data[0] = band;
  for (int k = 0; k < WORDS; ++k)
    for (int i = 0; i < 4; ++i) data[1 + 4 * k + i] = UBYTE(words[k] >> (24 - 8 * i));
}

void cGraphicEQUnit::InformBand(UBYTE b) {
  UBYTE data[GRAPH_DATA_LENGTH];
  GraphData(b, GetBand(b).mWords, data);
  InformOwnBytes(METHOD_GRAPH_DATA, data, GRAPH_DATA_LENGTH);
}

void cGraphicEQUnit::ProcessFader(UBYTE b, UWORD fader) {
  WriteStored<UWORD>(mFaders + b * sizeof(UWORD), fader);
  // Marked even if the corrected gain ends up the same, so a moved fader is still answered with a
  // band record.
  mDirty[b] = true;
  mRecalculate = true;
}

// --- Tick

void cGraphicEQUnit::ActionTick() {
  // In parametric type the request stays pending, and faders moved meanwhile are worked out on the
  // first tick after the type changes.
  if (mRecalculate && *mType != GEQ_PARAMETRIC) {
    mRecalculate = false;
    UWORD faders[NUMBER_OF_BANDS];
    for (UBYTE b = 0; b < NUMBER_OF_BANDS; ++b) faders[b] = GetBand(b).mFader;
    ModifyGainsForCombinationalGainReduction(*mType, faders, mCorrected, mBellType, mErrorSet);
    for (int b = 0; b < NUMBER_OF_BANDS; ++b) {
      // One fader can shift the corrected gains of its neighbours, so these are marked too. Exact
      // comparison works because the gains are truncated to steps of 1/256 dB.
      if (mCorrected[b] == mApplied[b]) continue;
      mApplied[b] = mCorrected[b];
      mDirty[b] = true;
    }
    CalculateNewCoeffs();
  }
  if (mTempMute) {
    // Nine ticks count from 0 to 9 and the tenth releases the mute.
    if (mTempMuteFrames == NUMBER_OF_FRAMES_FOR_TEMP_BYPASS) {
      mTempMute = false;
      // Bypass or type may have changed during the mute; in both cases the EQ path must not be
      // opened from here.
      if (!*mBypass && *mType != GEQ_PARAMETRIC && mDriver) mDriver->SetTempBypass(false);
    } else {
      ++mTempMuteFrames;
    }
  }
}

void cGraphicEQUnit::CalculateNewCoeffs() {
  for (UBYTE b = 0; b < NUMBER_OF_BANDS; ++b) {
    if (!mDirty[b]) continue;
    mDirty[b] = false;
    ULONG words[WORDS];
    BellWords(mBellType[b], b, double(mCorrected[b]), words);
    // Stored before the write, since WriteBand, GetBand and InformBand all read the words back
    // from storage.
    StoreWords(b, words);
    WriteBand(b);
    sBand band = GetBand(b);
    cVIDurMessage record;
    cStatusCodec codec = cStatusCodec::Writer(record, BAND_RECORD_LENGTH);
    BandLayout(codec, band);
    if (codec.Finish()) InformOwnValue(record, VX_NET_DATA_SCALE(METHOD_BAND + b));
    InformBand(b);
  }
}

// --- Status and defaults

void cGraphicEQUnit::SetStatus(const cVIDurMessage& message) {
  sSettings status;
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, status)) return;
  bool changed = false;
  if (status.mBypass != *mBypass) {
    *mBypass = status.mBypass;
    SendBypassedToDriver();
    changed = true;
  }
  // Taken before ChangeType overwrites the type.
  const bool wasParametric = *mType == GEQ_PARAMETRIC;
  if (status.mType != *mType) {
    ChangeType(status.mType);
    changed = true;
  }
  for (UBYTE b = 0; b < NUMBER_OF_BANDS; ++b) {
    const sBand now = GetBand(b);
    const sBand& in = status.mBand[b];
    const bool wordsChanged = !SameWords(now.mWords, in.mWords);
    if (wordsChanged || now.mFader != in.mFader) {
      StoreBand(b, in);
      changed = true;
    }
    // After type 4 the hardware holds flat bands, so even words equal to the stored ones must be
    // sent. A band where only the fader differs needs no write.
    if (wordsChanged || wasParametric) WriteBand(b);
  }
  if (changed) InformParameter(METHOD_SETTINGS);
}

void cGraphicEQUnit::WriteStatus(cVIDurMessage& message) {
  sSettings status;
  ReadSettings(status);
  cStatusCodec::Write(message, StatusLayout, status, STATUS_LENGTH);
}

void cGraphicEQUnit::LoadDefaults() { ApplyDefaults(!mStarted); }

void cGraphicEQUnit::Reset() { ApplyDefaults(true); }

void cGraphicEQUnit::ApplyDefaults(bool withType) {
  for (UBYTE b = 0; b < NUMBER_OF_BANDS; ++b) {
    sBand band;
    for (int k = 0; k < WORDS; ++k) band.mWords[k] = DEFAULT_FLAT_GEQ_COEFS[b][k];
    StoreBand(b, band);
    // The flat words are the 0 dB bells: the next correction starts from them.
    mApplied[b] = 0.0f;
    mDirty[b] = false;
  }
  *mBypass = 0;
  // Leaving type 4 first, so that the bypass reaches the hardware.
  if (withType) *mType = GEQ_CONSTANT_Q;
  // In type 4 without withType, this and UpdateGraphic send nothing, and the second EQ keeps the
  // coefficient memory.
  SendBypassedToDriver();
  if (withType) {
    EnableSecondEQ();
    // Comes after the bypass is cleared, as SetTempBypass ignores the request while bypassed, and
    // before the bands, so they change while the path is silent.
    SetTempBypass(true);
  }
  UpdateGraphic();
  InformParameter(METHOD_SETTINGS);
}

void cGraphicEQUnit::ApplyStoredState() {
  // Bands go first, so that the EQ path opens on the right coefficients.
  UpdateGraphic();
  SendBypassedToDriver();
}

// --- Driver

cGraphicEQDriver::cGraphicEQDriver(const char* name, cFPGAMixProc* processor, UWORD coefficientBase,
                                   UWORD dryBypassAddress, UWORD eqPathAddress, cNonVolatileStorageManager& storage,
                                   cParametricEQ* secondEQ, bool defaults)
    : mProcessor(processor),
      mCoefficientBase(coefficientBase),
      mDryBypassAddress(dryBypassAddress),
      mEQPathAddress(eqPathAddress),
      mSecondEQ(secondEQ) {
  // Created in the body, once the members above are set, because the unit's constructor can
  // already write through this driver.
  Own(tOwned<cGraphicEQUnit>(new cGraphicEQUnit(name, this, storage, secondEQ, defaults)));
}

void cGraphicEQDriver::UpdateCoeff(UBYTE band, const ULONG w[WORDS]) {
  if (!mProcessor) return;
  // Each band takes five addresses, so band 3 starts at base + 15.
  mProcessor->WriteOneBiquad(UWORD(mCoefficientBase + WORDS * band), w[2], w[1], w[0], w[4], w[3]);
}

void cGraphicEQDriver::Write(UWORD address, ULONG value) {
  if (mProcessor) mProcessor->WriteCoefficientMemory(address, value);
}

void cGraphicEQDriver::SetBypass(bool bypass) {
  Write(mDryBypassAddress, bypass ? UNITY : 0);
  Write(mEQPathAddress, bypass ? 0 : UNITY);
}

// With the bypass off the dry path is at 0 as well, so this silences both paths instead of letting
// the dry signal through.
void cGraphicEQDriver::SetTempBypass(bool on) { Write(mEQPathAddress, on ? 0 : UNITY); }
