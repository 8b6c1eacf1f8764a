/*
 * Runs a dynamics compressor with a filtered side chain: cCompressor holds the settings in
 * storage, and cCompressorDriver turns them into coefficient words for the audio processor. A
 * message stores its value first and then calls a Send method, which reads the value back from
 * storage and hands it to the driver, so the stored bytes are the single source. Defaults and a
 * received status store everything before sending it in one pass. Side chain messages go to the
 * filter unit, which reaches the processor through the same driver. Only the two manual types can
 * be selected, though storage and status also carry the fields of the other models.
 */
#include "Compressor.h"

#include <cmath>
#include <cstring>

#include "Channels/ObjectMessages.h"
#include "DSP/BiquadFunctions.h"
#include "DSP/CoeffLookup.h"
#include "StatusCodec.h"
#include "Trace.h"

using namespace nCompressor;
using nChannelObjects::ReadStored;
using nChannelObjects::ReadStoredFlag;
using nChannelObjects::WriteStored;
using nChannelObjects::WriteStoredFlag;

namespace nCompressor {

// The index into this table is the ratio value that is stored and sent in messages, so reordering
// rows would change the meaning of saved settings. Labels are rounded for display while the number
// is what counts: "1.03 : 1" is 1.025. "Infinity" is worked out as 60 : 1.
const sRatio COMPRESSOR_STANDARD_RATIOS[RATIO_COUNT] = {
    {"1  : 1", 1.0},     {"1.03 : 1", 1.025}, {"1.05 : 1", 1.05}, {"1.07 : 1", 1.075}, {"1.1 : 1", 1.1},
    {"1.15 : 1", 1.15},  {"1.2 : 1", 1.2},    {"1.25 : 1", 1.25}, {"1.3 : 1", 1.3},    {"1.35 : 1", 1.35},
    {"1.4 : 1", 1.4},    {"1.5 : 1", 1.5},    {"1.6 : 1", 1.6},   {"1.7 : 1", 1.7},    {"1.8 : 1", 1.8},
    {"1.9 : 1", 1.9},    {"2 : 1", 2.0},      {"2.3 : 1", 2.25},  {"2.5 : 1", 2.5},    {"2.7 : 1", 2.75},
    {"3 : 1", 3.0},      {"3.3 : 1", 3.25},   {"3.5 : 1", 3.5},   {"3.7 : 1", 3.75},   {"4 : 1", 4.0},
    {"4.3 : 1", 4.25},   {"4.5 : 1", 4.5},    {"4.7 : 1", 4.75},  {"5 : 1", 5.0},      {"5.3 : 1", 5.25},
    {"5.5 : 1", 5.5},    {"5.7 : 1", 5.75},   {"6 : 1", 6.0},     {"7 : 1", 7.0},      {"8 : 1", 8.0},
    {"10 : 1", 10.0},    {"12 : 1", 12.0},    {"16 : 1", 16.0},   {"20 : 1", 20.0},    {"40 : 1", 40.0},
    {"Infinity", 60.0},
};

// In storage order (4105 to 4127).
const sModelField MODEL_FIELD[MODEL_FIELDS] = {
    {4105, 1, FORM_BYTE, COMPRESS_TYPE_2, 0},       // attack state
    {4106, 1, FORM_BYTE, COMPRESS_TYPE_2, 0},       // recovery state
    {4107, 1, FORM_BYTE, COMPRESS_TYPE_2, 0},       // burn state
    {4108, 1, FORM_BYTE, COMPRESS_TYPE_2, 0},       // transient state
    {4109, 2, FORM_GAIN, COMPRESS_TYPE_5, 0},       // depth
    {4110, 2, FORM_WORD, COMPRESS_TYPE_5, 31374},   // hold
    {4111, 1, FORM_BYTE, COMPRESS_AMP76, 0},        // ratio state
    {4112, 2, FORM_WORD, COMPRESS_AMP76, 47661},    // attack
    {4113, 2, FORM_WORD, COMPRESS_AMP76, 33951},    // release
    {4114, 1, FORM_BYTE, COMPRESS_AMP76, 0},        // AB state
    {4115, 2, FORM_GAIN, COMPRESS_AMP76, 0},        // in gain
    {4116, 2, FORM_GAIN, COMPRESS_AMP76, 0},        // out gain
    {4117, 1, FORM_BOOL, COMPRESS_MIGHTY, 0},       // detector
    {4118, 2, FORM_GAIN, COMPRESS_MIGHTY, 0},       // in gain
    {4119, 2, FORM_WORD, COMPRESS_MIGHTY, 27996},   // release
    {4120, 2, FORM_WORD, COMPRESS_LEVELAMP, 0},     // R37
    {4121, 1, FORM_BOOL, COMPRESS_LEVELAMP, 0},     // limit
    {4122, 2, FORM_WORD, COMPRESS_LEVELAMP, 0},     // peak
    {4123, 2, FORM_WORD, COMPRESS_LEVELAMP, 0},     // gain (a raw word)
    {4124, 2, FORM_WORD, COMPRESS_SSLBUS, 0},       // feedback threshold
    {4125, 1, FORM_BYTE, COMPRESS_SSLBUS, 0},       // attack
    {4126, 1, FORM_BYTE, COMPRESS_SSLBUS, 0},       // release
    {4127, 1, FORM_BYTE, COMPRESS_SSLBUS, 0},       // ratio
};

// Used for both reading and writing a status, so the order of calls here is the message format.
void StatusLayout(cStatusCodec& codec, sStatus& s) {
  codec.Version(s.mVersion, {STATUS_VERSION}, "Mismatched version numbers: %d");
  codec.Byte(s.mType);
  codec.Flag(s.mEnable);
  codec.SWord(s.mWet);
  codec.SWord(s.mDry);
  codec.Flag(s.mParallel);
  codec.SWord(s.mThreshold);
  codec.Word(s.mAttack);
  codec.Word(s.mRelease);
  codec.Word(s.mRatio);
  codec.SWord(s.mMakeup);
  codec.Flag(s.mKnee);
  for (int f = 0; f < MODEL_FIELDS; ++f) {
    if (MODEL_FIELD[f].mSize == 2) {
      codec.Word(s.mModel[f]);
    } else {
      // Each model value is held as a word, but this field is one byte in the message. The codec
      // works on a local byte, which is widened back afterwards; on writing that leaves the value
      // as it was, on reading it stores what arrived.
      UBYTE byte = UBYTE(s.mModel[f]);
      codec.Byte(byte);
      s.mModel[f] = byte;
    }
  }
  nSideChainPEQ::StatusFieldsLayout(codec, s.mSideChain);
}

// Tells which types may be run, not which are known. The other models are refused quietly, and
// only a number beyond the list is traced.
bool IsCompressorTypeEnabled(ULONG type) {
  if (type >= COMPRESS_TYPE_COUNT) {
    ERR_TRACE("Unhandled Comp Type! %d", int(type));
    return false;
  }
  return type == COMPRESS_MANUAL_PEAK || type == COMPRESS_MANUAL_RMS;
}

// Gains count 256 to the decibel, so the lower limits here are -18 dB, -5 dB and 0 dB.
GAIN GetMinMakeupGain(ULONG type) {
  switch (type) {
    case COMPRESS_TYPE_2:
    case COMPRESS_TYPE_3:
    case COMPRESS_TYPE_4:
    case COMPRESS_MIGHTY:
    case COMPRESS_LEVELAMP:
      return -4608;
    case COMPRESS_SSLBUS:
      return -1280;
    default:
      return 0;
  }
}

GAIN GetMaxMakeupGain(ULONG type) {
  switch (type) {
    case COMPRESS_TYPE_5:
      return 0;
    case COMPRESS_SSLBUS:
      return 3840;
    default:
      return 4608;
  }
}

// For a manual type the range is 0 to 4608, so 5000 becomes 4608 and -100 becomes 0. The result
// depends on the type, so a new type must be stored before a gain is checked against it.
GAIN BoundsCheckMakeupGain(SWORD gain, ULONG type) {
  if (gain < GetMinMakeupGain(type)) return GetMinMakeupGain(type);
  if (gain > GetMaxMakeupGain(type)) return GetMaxMakeupGain(type);
  return gain;
}

}  // namespace nCompressor

namespace {

const UBYTE SR = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;

// Describes one method per band at consecutive numbers, all of them sharing the base as their
// kind. A handler can therefore switch on Kind() and take the band from mFirst: the base plus 2 is
// band 2.
constexpr sParameterRow BandGroup(VX_NET_DATA_SCALE base, VX_NET_DATA_SCALE payload, eParameterDomain domain) {
  return sParameterRow{base, SIDE_CHAIN_BANDS, int(base), 0, 0, 0, payload, domain, SR};
}

const sParameterRow COMPRESSOR_ROWS[] = {
    ParameterRow(METHOD_THRESHOLD, 2, PARAMETER_UWORD, SR),
    ParameterRow(METHOD_KNEE, 1, PARAMETER_UBYTE, SR),
    ParameterRow(METHOD_RATIO, 2, PARAMETER_UWORD, SR),
    ParameterRow(METHOD_ATTACK, 2, PARAMETER_UWORD, SR),
    ParameterRow(METHOD_RELEASE, 2, PARAMETER_UWORD, SR),
    // Read only for the compressor; a write is passed on and answered with the range.
    ParameterRow(METHOD_MAKEUP_RANGE, 0, PARAMETER_BYTES, PARAMETER_SETTABLE),
    ParameterRow(METHOD_MAKEUP, 2, PARAMETER_UWORD, SR),
    ParameterRow(METHOD_ENABLE, 1, PARAMETER_UBYTE, SR),
    ParameterRow(METHOD_TYPE, 1, PARAMETER_UBYTE, SR),
    ParameterRow(4105, 1, PARAMETER_UBYTE, SR),
    ParameterRow(4106, 1, PARAMETER_UBYTE, SR),
    ParameterRow(4107, 1, PARAMETER_UBYTE, SR),
    ParameterRow(4108, 1, PARAMETER_UBYTE, SR),
    ParameterRow(4109, 2, PARAMETER_UWORD, SR),
    ParameterRow(4110, 2, PARAMETER_UWORD, SR),
    ParameterRow(4111, 1, PARAMETER_UBYTE, SR),
    ParameterRow(4112, 2, PARAMETER_UWORD, SR),
    ParameterRow(4113, 2, PARAMETER_UWORD, SR),
    ParameterRow(4114, 1, PARAMETER_UBYTE, SR),
    ParameterRow(4115, 2, PARAMETER_UWORD, SR),
    ParameterRow(4116, 2, PARAMETER_UWORD, SR),
    ParameterRow(4117, 1, PARAMETER_UBYTE, SR),
    ParameterRow(4118, 2, PARAMETER_UWORD, SR),
    ParameterRow(4119, 2, PARAMETER_UWORD, SR),
    ParameterRow(4120, 2, PARAMETER_UWORD, SR),
    ParameterRow(4121, 1, PARAMETER_UBYTE, SR),
    ParameterRow(4122, 2, PARAMETER_UWORD, SR),
    ParameterRow(4123, 2, PARAMETER_UWORD, SR),
    ParameterRow(4124, 2, PARAMETER_UWORD, SR),
    ParameterRow(4125, 1, PARAMETER_UBYTE, SR),
    ParameterRow(4126, 1, PARAMETER_UBYTE, SR),
    ParameterRow(4127, 1, PARAMETER_UBYTE, SR),
    ParameterRow(METHOD_WET, 2, PARAMETER_UWORD, SR),
    ParameterRow(METHOD_DRY, 2, PARAMETER_UWORD, SR),
    ParameterRow(METHOD_PARALLEL, 1, PARAMETER_UBYTE, SR),
    ParameterRow(METHOD_SC_BYPASSED, 1, PARAMETER_UBYTE, SR),
    ParameterRow(METHOD_SC_BAND_PASS, 1, PARAMETER_UBYTE, SR),
    ParameterRow(METHOD_SC_BAND_PASS_FREQUENCY, 2, PARAMETER_UWORD, SR),
    ParameterRow(METHOD_SC_SETTINGS, nSideChainPEQ::SettingsLength(SIDE_CHAIN_BANDS), PARAMETER_BYTES, SR),
    BandGroup(METHOD_SC_BAND, nSideChainPEQ::BAND_MESSAGE_LENGTH, PARAMETER_BYTES),
    BandGroup(METHOD_SC_GAIN, 2, PARAMETER_UWORD),
    BandGroup(METHOD_SC_FREQUENCY, 2, PARAMETER_UWORD),
    BandGroup(METHOD_SC_WIDTH, 2, PARAMETER_UWORD),
    BandGroup(METHOD_SC_TYPE, 1, PARAMETER_UBYTE),
    BandGroup(METHOD_SC_Q_TYPE, 1, PARAMETER_UBYTE),
    BandGroup(METHOD_SC_BYPASS, 1, PARAMETER_UBYTE),
};

// Works because MODEL_FIELD has one row for each consecutive method number, so method 4109 is row
// 4. A gap or a swapped row would pair a value with the wrong size and form.
int ModelField(VX_NET_DATA_SCALE method) { return int(method) - METHOD_MODEL_FIRST; }

// A model value from its parameter message, and back.
UWORD ModelFromMessage(const sModelField& field, const sParameterValue& value) {
  switch (field.mForm) {
    case FORM_BOOL:
      return UBYTEToBool(value.Byte()) ? 1 : 0;
    case FORM_GAIN:
      // A gain is signed but kept as the same 16 bits in an unsigned word; ModelToMessage casts it
      // back to GAIN before encoding it, so negative gains survive.
      return UWORD(UWORDToGain(value.Word()));
    case FORM_BYTE:
      return value.Byte();
    default:
      return value.Word();
  }
}

void ModelToMessage(const sModelField& field, UWORD held, cVIDurMessage& value) {
  switch (field.mForm) {
    case FORM_BOOL:
      nParameterValue::SetFlag(value, held != 0);
      break;
    case FORM_GAIN:
      nParameterValue::SetUWORD(value, GainToUWORD(GAIN(held)));
      break;
    case FORM_BYTE:
      nParameterValue::SetUBYTE(value, UBYTE(held));
      break;
    default:
      nParameterValue::SetUWORD(value, held);
      break;
  }
}

// Detector mode words of the RMS detector.
const ULONG RMS_DETECTOR_A = 0x000A0000;
const ULONG RMS_DETECTOR_B = 0x00090000;
const ULONG PEAK_HOLD_DECAY = 0x0FF779C0;
const ULONG HOLD = 0x900;

// This is -6 dB, at 256 counts to the decibel.
const GAIN DEFAULT_THRESHOLD = -1536;
const UWORD DEFAULT_RELEASE = 31374;
const UWORD DEFAULT_PEAK_ATTACK = 17471;
const UWORD DEFAULT_RMS_ATTACK = 21823;

}  // namespace

// The table is built on the first call and then shared by all compressors, so it is ready whenever
// a constructor asks for it.
const cParameterTable& nCompressor::ParameterTable() {
  static const cParameterTable table(COMPRESSOR_ROWS);
  return table;
}

// --- DSP object

sCompressorSideChain::sCompressorSideChain(cSideChainDriverInterface* driver, cNonVolatileStorageManager& storage,
                                           bool reset)
    : mSideChain(new cSideChainPEQUnit(SIDE_CHAIN_BANDS, driver, storage, 1.0, 1.0 / 96000.0, 96000.0, 0x10000000,
                                       reset)) {}

cCompressor::cCompressor(const char* name, cCompressorDriver* driver, cNonVolatileStorageManager& storage, bool reset)
    : sCompressorSideChain(driver, storage, reset),
      cProcessingBlock(name, NUMBER_OF_PARAMETERS, ParameterTable(), storage, START_SENTINEL,
                       END_SENTINEL, false, true),
      mDriver(driver) {
  // Each size must match the type the getters read, for example four bytes for the type, which is
  // a ULONG. The sequence of calls belongs to the stored format, so moving one would make existing
  // settings read back as other fields.
  mEnable = Reserve(1);
  mThreshold = Reserve(2);
  mRelease = Reserve(2);
  mAttack = Reserve(2);
  mRatio = Reserve(2);
  mMakeup = Reserve(2);
  mKnee = Reserve(1);
  mType = Reserve(4);
  mWet = Reserve(2);
  mDry = Reserve(2);
  mParallel = Reserve(1);
  for (int f = 0; f < MODEL_FIELDS; ++f) mModel[f] = Reserve(MODEL_FIELD[f].mSize);
  // Must follow the Reserve calls, since both LoadDefaults and ApplyStoredState work through the
  // pointers set above.
  StartFromStorage(reset);
}

// The getters read storage on each call, so there is no second copy in memory to keep in step.
bool cCompressor::Enable() const { return ReadStoredFlag(mEnable); }
GAIN cCompressor::Threshold() const { return ReadStored<GAIN>(mThreshold); }
UWORD cCompressor::Release() const { return ReadStored<UWORD>(mRelease); }
UWORD cCompressor::Attack() const { return ReadStored<UWORD>(mAttack); }
UWORD cCompressor::Ratio() const { return ReadStored<UWORD>(mRatio); }
GAIN cCompressor::Makeup() const { return ReadStored<GAIN>(mMakeup); }
bool cCompressor::Knee() const { return ReadStoredFlag(mKnee); }
ULONG cCompressor::Type() const { return ReadStored<ULONG>(mType); }
GAIN cCompressor::Wet() const { return ReadStored<GAIN>(mWet); }
GAIN cCompressor::Dry() const { return ReadStored<GAIN>(mDry); }
bool cCompressor::Parallel() const { return ReadStoredFlag(mParallel); }

UWORD cCompressor::Model(int f) const {
  return MODEL_FIELD[f].mSize == 2 ? ReadStored<UWORD>(mModel[f]) : UWORD(mModel[f][0]);
}

// The size decides the width of the write; a word written to a one-byte field would run over the
// byte after it.
void cCompressor::StoreModel(int f, UWORD value) {
  if (MODEL_FIELD[f].mSize == 2)
    WriteStored<UWORD>(mModel[f], value);
  else
    mModel[f][0] = UBYTE(value);
}

eCompressType cCompressor::GetCompressType() const { return eCompressType(Type()); }

// The tick serves the side chain only. The compressor's own settings go to the driver at the
// moment they change.
void cCompressor::ActionTick() { mSideChain->TypeChangeTransition(); }

// Storage can hold a type that may not be run. In that case its settings are not sent and the
// block is reset instead.
void cCompressor::ApplyStoredState() {
  if (IsCompressorTypeEnabled(Type()))
    UpdateCompressorDriver();
  else
    Reset();
}

void cCompressor::LoadDefaults() {
  // The type comes first because the attack default is chosen from it.
  WriteStored<ULONG>(mType, COMPRESS_MANUAL_RMS);
  LoadDefaultsByCurrentType();
}

// Keeps the current type and restores everything else. Values are stored before the driver is
// updated and subscribers are told last, so both see the finished set.
void cCompressor::LoadDefaultsByCurrentType() {
  SetResetValues(GetCompressType());
  mSideChain->LoadDefaults();
  UpdateCompressorDriver();
  UpdateFrontEnd();
}

// Only writes storage: the caller has to send the values and inform subscribers. The type is a
// parameter and is not stored here. Peak and RMS detection start from different attack times, and
// the block starts disabled with the wet path at 0 dB and the dry path off.
void cCompressor::SetResetValues(eCompressType type) {
  WriteStored<GAIN>(mThreshold, DEFAULT_THRESHOLD);
  WriteStored<UWORD>(mAttack, type == COMPRESS_MANUAL_PEAK ? DEFAULT_PEAK_ATTACK : DEFAULT_RMS_ATTACK);
  WriteStored<UWORD>(mRelease, DEFAULT_RELEASE);
  WriteStored<UWORD>(mRatio, DEFAULT_RATIO);
  WriteStoredFlag(mKnee, false);
  WriteStored<GAIN>(mMakeup, 0);
  WriteStoredFlag(mEnable, false);
  WriteStored<GAIN>(mWet, 0);
  WriteStored<GAIN>(mDry, GAIN_OFF);
  WriteStoredFlag(mParallel, false);
  for (int f = 0; f < MODEL_FIELDS; ++f) StoreModel(f, MODEL_FIELD[f].mReset);
}

void cCompressor::UpdateFrontEnd() {
  // The makeup range goes out ahead of the makeup gain, so a subscriber knows the limits before it
  // receives the value.
  InformParameters({METHOD_TYPE, METHOD_THRESHOLD, METHOD_KNEE, METHOD_RATIO, METHOD_ATTACK, METHOD_RELEASE, 4105,
                    4106, 4107, 4108, 4109, 4110, METHOD_MAKEUP_RANGE, METHOD_MAKEUP});
  for (VX_NET_DATA_SCALE m = 4111; m <= METHOD_MODEL_LAST; ++m) InformParameter(m);
  InformParameters({METHOD_ENABLE, METHOD_WET, METHOD_DRY, METHOD_PARALLEL, METHOD_SC_SETTINGS});
}

void cCompressor::UpdateCompressorDriver() {
  SetWetDry();
  SendAll();
}

// The first argument of ChangeWetDry is the dry gain and the second the wet gain, despite its
// name. Disabled passes the dry signal alone at 0 dB, enabled passes the compressed signal alone
// at 0 dB, and only parallel mode uses the two stored gains. Those gains are kept while they are
// not in use.
void cCompressor::SetWetDry() {
  if (!Enable())
    mDriver->ChangeWetDry(0, GAIN_OFF);
  else if (!Parallel())
    mDriver->ChangeWetDry(GAIN_OFF, 0);
  else
    mDriver->ChangeWetDry(Dry(), Wet());
}

// --- The models' send operations (manual peak and manual RMS differ in the release law
// and the detector words only)

void cCompressor::SendThreshold() { mDriver->ChangeThreshold(Threshold()); }

void cCompressor::SendRatio() {
  // The stored index is checked again here because it selects a table entry, and a value outside
  // the table would read past its end.
  const UWORD index = Ratio() < RATIO_COUNT ? Ratio() : DEFAULT_RATIO;
  // The processor takes the slope of the gain reduction, 1 / ratio - 1. A ratio of 4 : 1 gives
  // -0.75 and 1 : 1 gives 0, which is no reduction; the last entry gives about -0.983.
  mDriver->ChangeRatioAndGRLimit(1.0 / COMPRESSOR_STANDARD_RATIOS[index].mValue - 1.0,
                                 cCompressorDriver::GAIN_REDUCTION_LIMIT);
}

void cCompressor::SendMakeupGain() { mDriver->ChangeMakeupGain(Makeup()); }

void cCompressor::SendKnee() { mDriver->ChangeKnee(Knee()); }

void cCompressor::SendAttack() { mDriver->ChangeExponentialAttack(UWORDToTime(Attack()), 1.0); }

// Peak detection releases in a straight line and RMS detection exponentially. A change of type
// must therefore send the release again even when its time stays the same, which SendAll does.
void cCompressor::SendRelease() {
  if (Type() == COMPRESS_MANUAL_PEAK)
    mDriver->UseLinearRelease(UWORDToTime(Release()));
  else
    mDriver->UseExponentialRelease(UWORDToTime(Release()), 1.0);
}

// Sends everything that shapes the gain reduction; the wet and dry levels go separately through
// SetWetDry. The detector words depend on the type, so this has to run after each type change.
void cCompressor::SendAll() {
  if (Type() == COMPRESS_MANUAL_PEAK)
    mDriver->ChangeRMSPk(0, 0);
  else
    mDriver->ChangeRMSPk(RMS_DETECTOR_A, RMS_DETECTOR_B);
  mDriver->ChangePKHoldDecay(PEAK_HOLD_DECAY);
  mDriver->ChangeHold(HOLD);
  SendAttack();
  SendRelease();
  SendThreshold();
  SendRatio();
  SendMakeupGain();
  // The manual types have no input gain setting, so it is held at 0 dB.
  mDriver->ChangeInGain(0);
  SendKnee();
}

// --- Messages

void cCompressor::SetCompressType(UBYTE type) {
  // Selecting the running type again does nothing, so the processor is not rewritten.
  if (type == Type()) return;
  if (!IsCompressorTypeEnabled(type)) {
    ERR_TRACE("Cant SetCompressType: %d", int(type));
    return;
  }
  // The other settings stay as they are, including the attack time. The makeup gain needs no new
  // check, because both selectable types allow the same 0 to 4608.
  WriteStored<ULONG>(mType, type);
  UpdateCompressorDriver();
}

// In each case the value is stored before the Send call, because the Send methods take no argument
// and read storage. Reversing the two would send the previous value.
void cCompressor::SetCompressorParameter(VX_NET_DATA_SCALE method, const sParameterValue& value) {
  switch (method) {
    case METHOD_THRESHOLD:
      WriteStored<GAIN>(mThreshold, UWORDToGain(value.Word()));
      SendThreshold();
      break;
    case METHOD_KNEE:
      WriteStoredFlag(mKnee, UBYTEToBool(value.Byte()));
      SendKnee();
      break;
    case METHOD_RATIO:
      // An index beyond the table is replaced before it is stored, so the value reported
      // afterwards is the one in use.
      WriteStored<UWORD>(mRatio, value.Word() < RATIO_COUNT ? value.Word() : DEFAULT_RATIO);
      SendRatio();
      break;
    case METHOD_ATTACK:
      WriteStored<UWORD>(mAttack, value.Word());
      SendAttack();
      break;
    case METHOD_RELEASE:
      WriteStored<UWORD>(mRelease, value.Word());
      SendRelease();
      break;
    case METHOD_MAKEUP_RANGE:
      break;
    case METHOD_MAKEUP:
      WriteStored<GAIN>(mMakeup, BoundsCheckMakeupGain(UWORDToGain(value.Word()), Type()));
      SendMakeupGain();
      break;
    case METHOD_ENABLE:
      WriteStoredFlag(mEnable, UBYTEToBool(value.Byte()));
      SetWetDry();
      break;
    case METHOD_TYPE:
      SetCompressType(value.Byte());
      break;
    case METHOD_WET:
      WriteStored<GAIN>(mWet, UWORDToGain(value.Word()));
      SetWetDry();
      break;
    case METHOD_DRY:
      WriteStored<GAIN>(mDry, UWORDToGain(value.Word()));
      SetWetDry();
      break;
    case METHOD_PARALLEL:
      WriteStoredFlag(mParallel, UBYTEToBool(value.Byte()));
      SetWetDry();
      break;
    default: {
      // A model parameter: kept only while its model runs, never written.
      const int f = ModelField(method);
      if (MODEL_FIELD[f].mModel == Type()) StoreModel(f, ModelFromMessage(MODEL_FIELD[f], value));
      break;
    }
  }
}

cParameterObject::eSetResult cCompressor::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                       cVIDurMessage& message, eParameterOrigin) {
  // Compressor methods are numbered below the side chain ones, so this one comparison separates
  // the two groups.
  if (parameter.mMethod < METHOD_SC_BYPASSED) {
    SetCompressorParameter(parameter.mMethod, value);
    // Passed on as received; a value held otherwise (a makeup gain clamped to its range, a
    // ratio beyond the table, a model parameter of another model) then goes to every
    // subscriber, the sender too.
    return PassOnThenHeldValue(parameter, message);
  }
  // True means that subscribers still have to be told the new value. False means that the handler
  // has informed them itself or that there is nothing to tell.
  return SetSideChainParameter(parameter, value, message) ? PARAMETER_INFORM : PARAMETER_HANDLED;
}

bool cCompressor::SetSideChainParameter(const sParameter& parameter, const sParameterValue& value,
                                        cVIDurMessage& message) {
  using namespace nSideChainPEQ;
  const UBYTE b = UBYTE(parameter.mFirst);
  bool changed = false;
  switch (parameter.Kind()) {
    case METHOD_SC_BYPASSED:
      // A change to one filter field is reported as the complete side chain settings, and an
      // unchanged value is not reported. Returning false prevents a second report under the single
      // method.
      if (mSideChain->SetBypassed(UBYTEToBool(value.Byte()))) InformParameter(METHOD_SC_SETTINGS);
      return false;
    case METHOD_SC_BAND_PASS:
      if (mSideChain->SetBandPass(UBYTEToBool(value.Byte()))) InformParameter(METHOD_SC_SETTINGS);
      return false;
    case METHOD_SC_BAND_PASS_FREQUENCY:
      if (mSideChain->SetBandPassFreq(value.Word())) InformParameter(METHOD_SC_SETTINGS);
      return false;
    case METHOD_SC_SETTINGS: {
      sSettings settings(SIDE_CHAIN_BANDS);
      if (!cStatusCodec::Read(message, GetName(), SettingsLayout, settings)) return false;
      mSideChain->PartialSetParametricData(settings.mBypassed, settings.mBandPass, settings.mBandPassFrequency);
      // The bands are set without being sent one by one; the call after the loop sends all
      // coefficients together once the whole set is in place.
      for (UBYTE k = 0; k < SIDE_CHAIN_BANDS; ++k) mSideChain->SetBandFullData(k, settings.mBand[k], false);
      mSideChain->SendAllCoefsToDriver();
      return true;
    }
    case METHOD_SC_BAND: {
      sBand band;
      if (b >= SIDE_CHAIN_BANDS) {
        ERR_TRACE("Band out of range: %d", int(b));
        return false;
      }
      if (!cStatusCodec::Read(message, GetName(), BandMessageLayout, band)) return false;
      // The received band message is passed on as it stands, which is why this case returns false.
      // It happens only after the band number and the contents have been accepted.
      InformOtherObjects(message);
      mSideChain->SetBandFullData(b, band, true);
      return false;
    }
    case METHOD_SC_GAIN:
      changed = mSideChain->SetBandGain(b, UWORDToGain(value.Word()));
      break;
    case METHOD_SC_FREQUENCY:
      changed = mSideChain->SetBandFrequency(b, value.Word());
      break;
    case METHOD_SC_WIDTH:
      changed = mSideChain->SetBandWidthIndex(b, value.Word());
      break;
    case METHOD_SC_TYPE:
      changed = mSideChain->SetBandType(b, value.Byte());
      break;
    case METHOD_SC_Q_TYPE:
      changed = mSideChain->SetBandQType(b, value.Byte());
      break;
    default:
      changed = mSideChain->SetBandBypass(b, UBYTEToBool(value.Byte()));
      break;
  }
  // The single-field band methods have no value of their own in GetParameter, so a change goes out
  // as the full band instead. A write that changes nothing stays silent.
  if (changed) BandFullDataInformObjects(b);
  return false;
}

void cCompressor::BandFullDataInformObjects(UBYTE b) {
  // Reads the band back from the filter unit, so subscribers get the value actually held rather
  // than the one requested.
  nSideChainPEQ::sBand band = mSideChain->GetBand(b);
  cVIDurMessage message;
  cStatusCodec::Write(message, nSideChainPEQ::BandMessageLayout, band, nSideChainPEQ::BAND_MESSAGE_LENGTH);
  InformOwnValue(message, VX_NET_DATA_SCALE(METHOD_SC_BAND + b));
}

bool cCompressor::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  using namespace nParameterValue;
  const VX_NET_DATA_SCALE method = parameter.mMethod;
  switch (method) {
    case METHOD_THRESHOLD:
      SetUWORD(value, GainToUWORD(Threshold()));
      return true;
    case METHOD_KNEE:
      SetFlag(value, Knee());
      return true;
    case METHOD_RATIO:
      SetUWORD(value, Ratio());
      return true;
    case METHOD_ATTACK:
      SetUWORD(value, Attack());
      return true;
    case METHOD_RELEASE:
      SetUWORD(value, Release());
      return true;
    case METHOD_MAKEUP_RANGE: {
      const UWORD low = GainToUWORD(GetMinMakeupGain(Type()));
      const UWORD high = GainToUWORD(GetMaxMakeupGain(Type()));
      // Sends the minimum and then the maximum, each with its high byte first, followed by a zero
      // byte. The limits follow the current type.
      const UBYTE range[5] = {UBYTE(low >> 8), UBYTE(low), UBYTE(high >> 8), UBYTE(high), 0};
      SetBytes(value, range, 5);
      return true;
    }
    case METHOD_MAKEUP:
      SetUWORD(value, GainToUWORD(Makeup()));
      return true;
    case METHOD_ENABLE:
      SetFlag(value, Enable());
      return true;
    case METHOD_TYPE:
      SetUBYTE(value, UBYTE(Type()));
      return true;
    case METHOD_WET:
      SetUWORD(value, GainToUWORD(Wet()));
      return true;
    case METHOD_DRY:
      SetUWORD(value, GainToUWORD(Dry()));
      return true;
    case METHOD_PARALLEL:
      SetFlag(value, Parallel());
      return true;
    case METHOD_SC_SETTINGS: {
      nSideChainPEQ::sSettings settings(SIDE_CHAIN_BANDS);
      mSideChain->GetSettings(settings);
      // The codec writes straight into the reply, and its own result decides whether there is a
      // value to send.
      cStatusCodec codec = cStatusCodec::Writer(value, nSideChainPEQ::SettingsLength(SIDE_CHAIN_BANDS));
      nSideChainPEQ::SettingsLayout(codec, settings);
      return codec.Finish();
    }
    default:
      if (method >= METHOD_MODEL_FIRST && method <= METHOD_MODEL_LAST) {
        const int f = ModelField(method);
        ModelToMessage(MODEL_FIELD[f], Model(f), value);
        return true;
      }
      // The key filter's single fields reach subscribers inside 4134.
      return false;
  }
}

// Fills each field of the status from storage and the filter unit, so no part of an outgoing
// status depends on what the structure held before.
void cCompressor::GetStatus(sStatus& s) const {
  s.mVersion = STATUS_VERSION;
  s.mType = UBYTE(Type());
  s.mEnable = Enable();
  s.mWet = Wet();
  s.mDry = Dry();
  s.mParallel = Parallel();
  s.mThreshold = Threshold();
  s.mAttack = Attack();
  s.mRelease = Release();
  s.mRatio = Ratio();
  s.mMakeup = Makeup();
  s.mKnee = Knee();
  for (int f = 0; f < MODEL_FIELDS; ++f) s.mModel[f] = Model(f);
  mSideChain->GetSettings(s.mSideChain);
}

void cCompressor::WriteStatus(cVIDurMessage& message) {
  sStatus status;
  GetStatus(status);
  cStatusCodec::Write(message, StatusLayout, status, STATUS_LENGTH);
}

// The message is decoded and its type checked before anything is stored, so a refused status
// leaves the compressor as it was. After that each group is compared with storage, and as a rule
// only differences are written and reported.
void cCompressor::SetStatus(const cVIDurMessage& message) {
  sStatus s;
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, s)) return;
  if (!IsCompressorTypeEnabled(s.mType)) {
    ERR_TRACE("Cant change to CompressType: %d", int(s.mType));
    return;
  }
  // The selectable types hold their models' reset values.
  for (int f = 0; f < MODEL_FIELDS; ++f) s.mModel[f] = MODEL_FIELD[f].mReset;
  // Replaced before the comparison below, so an index beyond the table is neither stored nor
  // reported.
  if (s.mRatio >= RATIO_COUNT) s.mRatio = DEFAULT_RATIO;

  // These four together decide the output mix, so a change in one of them stores and reports the
  // whole group.
  if (s.mEnable != Enable() || s.mWet != Wet() || s.mDry != Dry() || s.mParallel != Parallel()) {
    WriteStoredFlag(mEnable, s.mEnable);
    WriteStored<GAIN>(mWet, s.mWet);
    WriteStored<GAIN>(mDry, s.mDry);
    WriteStoredFlag(mParallel, s.mParallel);
    InformParameters({METHOD_ENABLE, METHOD_WET, METHOD_DRY, METHOD_PARALLEL});
  }
  // Must come before the makeup gain, whose limits and reported range are read from the stored
  // type.
  if (s.mType != Type()) {
    WriteStored<ULONG>(mType, s.mType);
    InformParameter(METHOD_TYPE);
  }
  if (s.mRatio != Ratio()) {
    WriteStored<UWORD>(mRatio, s.mRatio);
    InformParameter(METHOD_RATIO);
  }
  if (s.mAttack != Attack()) {
    WriteStored<UWORD>(mAttack, s.mAttack);
    InformParameter(METHOD_ATTACK);
  }
  if (s.mRelease != Release()) {
    WriteStored<UWORD>(mRelease, s.mRelease);
    InformParameter(METHOD_RELEASE);
  }
  auto updateModel = [&](int f) {
    if (s.mModel[f] == Model(f)) return;
    StoreModel(f, s.mModel[f]);
    InformParameter(MODEL_FIELD[f].mMethod);
  };
  for (int f = 0; f <= ModelField(4108); ++f) updateModel(f);
  // Reported even when the type has not changed, and ahead of the gain it applies to.
  InformParameter(METHOD_MAKEUP_RANGE);
  // The received gain is limited before it is compared, so 6000 for a manual type counts as 4608
  // and causes no report if 4608 is already held.
  const GAIN makeup = BoundsCheckMakeupGain(s.mMakeup, Type());
  if (makeup != Makeup()) {
    WriteStored<GAIN>(mMakeup, makeup);
    InformParameter(METHOD_MAKEUP);
  }
  for (int f = ModelField(4109); f < MODEL_FIELDS; ++f) updateModel(f);
  if (s.mThreshold != Threshold()) {
    WriteStored<GAIN>(mThreshold, s.mThreshold);
    InformParameter(METHOD_THRESHOLD);
  }
  if (s.mKnee != Knee()) {
    WriteStoredFlag(mKnee, s.mKnee);
    InformParameter(METHOD_KNEE);
  }
  // Sent once after all compressor fields are stored, whether or not any of them changed, so the
  // processor ends up matching storage.
  UpdateCompressorDriver();

  bool changed = false;
  // The compound assignment calls the update for each band. A short-circuiting || would skip the
  // remaining bands after the first change.
  for (UBYTE b = 0; b < SIDE_CHAIN_BANDS; ++b) changed |= mSideChain->UpdateBandFullData(b, s.mSideChain.mBand[b]);
  changed |= mSideChain->PartialSetParametricData(s.mSideChain.mBypassed, s.mSideChain.mBandPass,
                                                  s.mSideChain.mBandPassFrequency);
  // With an unchanged side chain, the coefficients are not sent again and subscribers are not
  // informed.
  if (!changed) return;
  mSideChain->SendAllCoefsToDriver();
  InformParameter(METHOD_SC_SETTINGS);
}

// --- Driver

cCompressorDriver::cCompressorDriver(const char* name, cNonVolatileStorageManager& storage,
                                     cFPGAAudioProc* processor, sCompressorParamAddressList* addresses,
                                     ULONG sideChainBase, UWORD channel, bool reset)
    : mProcessor(processor), mAddresses(addresses), mSideChainBase(sideChainBase), mChannel(channel) {
  // The compressor may call back into this driver while it is being constructed, since it loads
  // and sends its settings there. It is therefore created in the body, after the processor,
  // addresses and side chain base have been set.
  Own(tOwned<cCompressor>(new cCompressor(name, this, storage, reset)));
}

void cCompressorDriver::UpdateCoefficients(UBYTE band, ULONG c0, ULONG c1, ULONG c2, ULONG c3, ULONG c4) {
  // Each band takes five consecutive words, so band 2 starts at the base plus 10. The processor
  // call takes the first three coefficients in reverse order and the last two swapped, so the
  // arguments must not be straightened out.
  if (!mProcessor) return;
  mProcessor->WriteOneBiquad(UWORD(mSideChainBase + 5 * band), c2, c1, c0, c4, c3);
}

// The compressor's own parameter words all pass through here. Without a processor or an address
// list they are dropped, so the settings can still be stored and reported with no hardware
// attached.
void cCompressorDriver::Write(int index, ULONG word) {
  if (mProcessor && mAddresses) mProcessor->WriteCoefficientMemory(mAddresses->mAddress[index], word);
}

// Converts the gain to an amplitude, at 5120 counts per factor of ten, and then takes a sixteenth
// of its natural logarithm, scaled so that 1.0 is 268435456. The default of -1536 gives an
// exponent of about -1.802 and a result of about -0.259. Results can be negative, so the
// conversion is signed.
ULONG cCompressorDriver::ThresholdWord(SWORD gain) {
  const double y = pow(10.0, (gain - 7690) / 5120.0);
  return cBiquadFunctions::ScaledToWord(log(y) * 0.0625, 268435456.0, true);
}

// Signed because the slope from SendRatio is zero or negative: 4 : 1 arrives as -0.75.
ULONG cCompressorDriver::RatioWord(double r) { return cBiquadFunctions::ScaledToWord(r, 268435456.0, true); }

// Gives the share of the remaining distance covered per sample, for a time in seconds and a sample
// period of 1 / 96000 s. Ten milliseconds give about 0.00104, or a word near 279475. Zero time
// would divide by zero and returns 1.0 on the same scale instead, which follows the input at once;
// k is not applied in that case.
ULONG cCompressorDriver::OnePoleCoefficient(double t, double k) {
  if (t == 0.0) return 268435456u;
  const double C = 1.0416666555101983e-05;
  return cBiquadFunctions::ScaledToWord((1.0 - exp(-C / t)) * k, 268435456.0, false);
}

// The step is inversely proportional to the time, so doubling the time halves it: 0.1 gives a word
// of about 2012. Zero returns the largest word in place of a division by zero.
ULONG cCompressorDriver::LinearReleaseStep(double t) {
  if (t == 0.0) return 0xFFFFFFFFu;
  const double C2 = 7.495394243051123e-07;
  return cBiquadFunctions::ScaledToWord(C2 / t, 268435456.0, false);
}

ULONG cCompressorDriver::GainCoefficient(SWORD gain) { return COEFF_LOOKUP.GetCoeffS3d24(gain, false); }

void cCompressorDriver::ChangeHold(ULONG word) { Write(sCompressorParamAddressList::HOLD, word); }

void cCompressorDriver::ChangePKHoldDecay(ULONG word) { Write(sCompressorParamAddressList::PEAK_HOLD_DECAY, word); }

void cCompressorDriver::ChangeRMSPk(ULONG a, ULONG b) {
  Write(sCompressorParamAddressList::DETECTOR_MODE_A, a);
  Write(sCompressorParamAddressList::DETECTOR_MODE_B, b);
}

void cCompressorDriver::ChangeThreshold(SWORD gain) { Write(sCompressorParamAddressList::THRESHOLD, ThresholdWord(gain)); }

// The three words form one set and are always written together, so no value from the other knee
// remains. The hard knee is 1.0 on the 268435456 scale in KNEE_1 and zero in the other two.
void cCompressorDriver::ChangeKnee(bool soft) {
  Write(sCompressorParamAddressList::KNEE_3, soft ? 0x00D783A0u : 0u);
  Write(sCompressorParamAddressList::KNEE_1, soft ? 0x0942CAE0u : 0x10000000u);
  Write(sCompressorParamAddressList::KNEE_2, soft ? 0x086C8200u : 0u);
}

// The slope is scaled here, while the limit must already be a finished processor word.
void cCompressorDriver::ChangeRatioAndGRLimit(double r, ULONG limit) {
  Write(sCompressorParamAddressList::RATIO, RatioWord(r));
  Write(sCompressorParamAddressList::GAIN_REDUCTION_LIMIT, limit);
}

void cCompressorDriver::ChangeExponentialAttack(double t, double k) {
  Write(sCompressorParamAddressList::ATTACK, OnePoleCoefficient(t, k));
}

// Both release laws have their own coefficient, and both are written each time with the unused one
// at zero. Writing just one would leave the other law active after a change of type.
void cCompressorDriver::SetReleaseCoeffs(ULONG linear, ULONG exponential) {
  Write(sCompressorParamAddressList::EXPONENTIAL_RELEASE, exponential);
  Write(sCompressorParamAddressList::LINEAR_RELEASE_STEP, linear);
}

void cCompressorDriver::UseExponentialRelease(double t, double k) { SetReleaseCoeffs(0, OnePoleCoefficient(t, k)); }

void cCompressorDriver::UseLinearRelease(double t) { SetReleaseCoeffs(LinearReleaseStep(t), 0); }

void cCompressorDriver::ChangeMakeupGain(SWORD gain) {
  Write(sCompressorParamAddressList::MAKEUP_GAIN, GainCoefficient(gain));
}

void cCompressorDriver::ChangeInGain(SWORD gain) { Write(sCompressorParamAddressList::INPUT_GAIN, GainCoefficient(gain)); }

// The first value goes to the dry gain and the second to the wet gain, and SetWetDry relies on
// that order.
void cCompressorDriver::ChangeWetDry(SWORD first, SWORD second) {
  Write(sCompressorParamAddressList::DRY_GAIN, GainCoefficient(first));
  Write(sCompressorParamAddressList::WET_GAIN, GainCoefficient(second));
}
