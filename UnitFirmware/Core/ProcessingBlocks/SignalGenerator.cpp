/*
 * Turns a stored signal type, frequency, gain and mute into coefficient words for the monitor
 * processor. Parameter and status messages update the stored state first, and the words are then
 * worked out from that state, not from the message. A new type or a status starts a silent update
 * that ActionTick has to finish, so without its ticks the generator stays silent; outside such an
 * update, frequency, gain and mute changes act at once. The driver creates the object and supplies
 * the addresses, and with no processor the settings still work but nothing is written.
 */
#include "SignalGenerator.h"

#include <cmath>
#include <cstdio>

#include "Channels/ObjectMessages.h"
#include "DSP/BiquadFunctions.h"
#include "DSP/CoeffLookup.h"
#include "DSP/FPGAMonitorProc.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "ToolsRows.h"
#include "Trace.h"

using namespace nChannelObjects;

namespace {
const cParameterTable SIGNAL_GENERATOR_TABLE(nToolsRows::SIGNAL_GENERATOR_ROWS);

const double SAMPLE_RATE = 96000.0;
const double PI = 3.14159265358979323846;
// 1.0 on the monitor processor.
const double UNITY = 1073741824.0;  // 2^30
// Band-pass words carry this offset.
const ULONG BAND_PASS_OFFSET = 127;

// Scales by 2^30 for the monitor processor: 0.0625 corresponds to 0x04000000, the value the white
// noise case writes directly.
ULONG Word(double x, ULONG offset = 0) { return cBiquadFunctions::ScaledToWord(x, UNITY, true, offset); }
}  // namespace

// Finished words, copied as they are: they bypass Word, so neither UNITY nor BAND_PASS_OFFSET is
// applied to them.
const ULONG cSignalGeneratorManager::PINK_NOISE_WORDS[FILTER_WORDS] = {
    0xFF7FA845, 0x00582386, 0x00D87BBF, 0x0B780227, 0x346F189C,
    0x2550E240, 0xB3816B08, 0x272FBB4F, 0xFC9030E4, 0x076DC900,
};

// One layout for both directions: SetStoredStatus reads with it and GetStoredStatus replies with
// it, so the order here is the order on the wire. The fields take 1 + 1 + 2 + 2 + 1 bytes, which
// is STATUS_LENGTH.
void cSignalGeneratorManager::StatusLayout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Mismatched version numbers");
  codec.Byte(status.mType);
  codec.Word(status.mFrequency);
  codec.SWord(status.mGain);
  codec.Byte(status.mMute);
}

// Off stays off and is not shifted. A client gain of 0 dB is stored as -7690, about -30.04 dB. The
// subtraction is done in int so that a result below GAIN_OFF can be caught before it is narrowed
// to SWORD.
SWORD cSignalGeneratorManager::StoredGain(UWORD code) {
  const GAIN gain = UWORDToGain(code);
  if (gain == GAIN_OFF) return GAIN_OFF;
  const int stored = int(gain) - CLIENT_GAIN_OFFSET;
  return SWORD(stored < GAIN_OFF ? GAIN_OFF : stored);
}

UWORD cSignalGeneratorManager::ClientGainCode(SWORD stored) {
  // Off needs its own case: raised by 7690 it would reach the client as a real gain. DEFAULT_GAIN,
  // -7680, comes out as 10, about 0.04 dB.
  if (stored == GAIN_OFF) return GainToUWORD(GAIN_OFF);
  // A status may store any gain: the client's gain stops at the top of its range.
  const int client = int(stored) + CLIENT_GAIN_OFFSET;
  return GainToUWORD(GAIN(client > 32767 ? 32767 : client));
}

// The words of the usual recursive sine, y[n] = 2cos(phase) * y[n-1] - y[n-2], with phase the
// angle per sample. At 440 Hz phase is 0.0288, so before scaling the coefficient is 1.99917 and
// the start tap 0.02879.
void cSignalGeneratorManager::SineWords(double f, ULONG& coefficient, ULONG& startTap) {
  const double phase = 2.0 * PI * f / SAMPLE_RATE;
  coefficient = Word(2.0 * std::cos(phase));
  startTap = Word(std::sin(phase));
}

void cSignalGeneratorManager::BandPassWords(double f, ULONG (&words)[FILTER_WORDS]) {
  const double w = 2.0 * PI * f;
  // The bilinear transform constant, prewarped so that the digital filter's centre falls on f
  // itself. f must be above 0, or this is zero divided by zero.
  const double W = w / std::tan(PI * f / SAMPLE_RATE);
  const double d = 0.22936 * w * W;
  const double r = 1.0 / (W * W + w * w + d);
  // The band widens in proportion to f, so the noise it passes grows with the square root of f. b
  // falls at the same rate to keep the level even: about 8.91 at 100 Hz and 2.82 at 1000 Hz.
  const double b = std::pow(10.0, 1.95 - 0.5 * std::log10(f));
  for (ULONG& word : words) word = 0;
  // The order within a biquad is b2, b1, b0, -a2, -a1, all normalised by r. With b2 = -b0 and b1 =
  // 0 the filter blocks DC and half the sample rate.
  words[0] = Word(-d * r, BAND_PASS_OFFSET);
  words[1] = BAND_PASS_OFFSET;
  words[2] = Word(d * r, BAND_PASS_OFFSET);
  words[3] = Word(-(W * W - d + w * w) * r, BAND_PASS_OFFSET);
  words[4] = Word(-(2.0 * w * w - 2.0 * W * W) * r, BAND_PASS_OFFSET);
  // The second biquad only scales, by b / 16.
  words[7] = Word(b * 0.0625, BAND_PASS_OFFSET);
}

cSignalGeneratorManager::cSignalGeneratorManager(const char* name, cSignalGeneratorDriver* driver,
                                                 cNonVolatileStorageManager& storage)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, SIGNAL_GENERATOR_TABLE, true), mDriver(driver) {
  // The order of these calls is the layout of the stored block: moving, resizing or inserting a
  // field would misread what a unit already holds. The defaults lambda writes through these
  // pointers, so they must be set first.
  UBYTE* startSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mType = storage.AllocateBBSRAM(sizeof(ULONG));
  mFrequency = storage.AllocateBBSRAM(sizeof(UWORD));
  mGain = storage.AllocateBBSRAM(sizeof(SWORD));
  mMute = storage.AllocateBBSRAM(1);
  UBYTE* endSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  storage.LoadSentinelBlock(startSentinel, START_SENTINEL, endSentinel, END_SENTINEL, name, [&] {
    WriteStored<ULONG>(mType, SIGNAL_SINE);
    WriteStored<UWORD>(mFrequency, DEFAULT_FREQUENCY);
    WriteStored<SWORD>(mGain, DEFAULT_GAIN);
    WriteStoredFlag(mMute, false);
  });
  UpdateWhileMuted();
}

ULONG cSignalGeneratorManager::GetType() const { return ReadStored<ULONG>(mType); }

UWORD cSignalGeneratorManager::GetFrequency() const { return ReadStored<UWORD>(mFrequency); }

SWORD cSignalGeneratorManager::GetStoredGain() const { return ReadStored<SWORD>(mGain); }

bool cSignalGeneratorManager::IsMuted() const { return ReadStoredFlag(mMute); }

// The gains go to 0 before the filters are cleared, so the clearing is not heard. A call during an
// update restarts the count and with it the whole silence.
void cSignalGeneratorManager::UpdateWhileMuted() {
  if (mDriver) {
    const ULONG zeros[FILTER_WORDS] = {};
    mDriver->NewGainCoeffs(0, 0);
    mDriver->NewFilterCoeffs(zeros);
  }
  mCounter = 0;
  mUpdating = true;
}

// Nine ticks count from 0 to 9, the tenth writes the signal words and sets 10, ticks 11 to 18
// count on to 18, and the nineteenth ends the update.
void cSignalGeneratorManager::ActionTick() {
  if (!mUpdating) return;
  if (mCounter == SIGNAL_COUNT) {
    OnSignalChange();
    mCounter = SIGNAL_COUNT + 1;
  } else if (mCounter >= LEVEL_COUNT) {
    // Cleared before OnGainChange, which does nothing while an update runs; in the other order the
    // level would not come back.
    mUpdating = false;
    mCounter = 0;
    OnGainChange();
  } else {
    ++mCounter;
  }
}

// A gain or mute changed during an update is only stored; ActionTick calls this again when the
// update ends. The output not in use gets 0, so sine and noise do not sound together.
void cSignalGeneratorManager::OnGainChange() {
  if (mUpdating || !mDriver) return;
  const ULONG level = COEFF_LOOKUP.GetCoeffS1d23(GetStoredGain());
  if (IsMuted())
    mDriver->NewGainCoeffs(0, 0);
  else if (GetType() == SIGNAL_SINE)
    mDriver->NewGainCoeffs(level, 0);
  else
    mDriver->NewGainCoeffs(0, level);
}

void cSignalGeneratorManager::OnSignalChange() {
  const ULONG type = GetType();
  const double f = UWORDToFreq(GetFrequency());
  ULONG words[FILTER_WORDS] = {};
  switch (type) {
    case SIGNAL_SINE: {
      ULONG coefficient, startTap;
      SineWords(f, coefficient, startTap);
      if (mDriver) mDriver->NewOscCoeffs(coefficient, startTap);
      return;
    }
    case SIGNAL_WHITE_NOISE:
      // Flat response: 1.0 as b0 of the first biquad and 1/16 as b0 of the second.
      words[2] = 0x40000000;
      words[7] = 0x04000000;
      break;
    case SIGNAL_PINK_NOISE:
      for (int k = 0; k < FILTER_WORDS; ++k) words[k] = PINK_NOISE_WORDS[k];
      break;
    case SIGNAL_BAND_PASS:
      BandPassWords(f, words);
      break;
    // No words go out, so after a change to an unknown type the filters keep the zeros written by
    // UpdateWhileMuted.
    default:
      ERR_TRACE("Unknown SignalType = %d", int(type));
      return;
  }
  if (mDriver) mDriver->NewFilterCoeffs(words);
}

// A message that cannot be read changes nothing. Its gain is already the hardware-side one, so it
// bypasses StoredGain, which would take off 7690 a second time.
void cSignalGeneratorManager::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, status)) return;
  WriteStored<ULONG>(mType, status.mType);
  WriteStored<UWORD>(mFrequency, status.mFrequency);
  WriteStored<SWORD>(mGain, status.mGain);
  WriteStoredFlag(mMute, UBYTEToBool(status.mMute));
  for (VX_NET_DATA_SCALE method : {METHOD_TYPE, METHOD_FREQUENCY, METHOD_GAIN, METHOD_MUTE}) InformParameter(method);
  UpdateWhileMuted();
}

void cSignalGeneratorManager::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mType = UBYTE(GetType());
  status.mFrequency = GetFrequency();
  status.mGain = GetStoredGain();
  status.mMute = BoolToUBYTE(IsMuted());
  cStatusCodec::Reply(*this, request, StatusLayout, status, STATUS_LENGTH);
}

cParameterObject::eSetResult cSignalGeneratorManager::SetParameter(const sParameter& parameter,
                                                                   const sParameterValue& value, cVIDurMessage&,
                                                                   eParameterOrigin) {
  switch (parameter.mMethod) {
    case METHOD_TYPE:
      // Stored first: the update's words are those of the new type.
      WriteStored<ULONG>(mType, value.Byte());
      UpdateWhileMuted();
      break;
    case METHOD_FREQUENCY:
      WriteStored<UWORD>(mFrequency, value.Word());
      // Unlike a type change this does not mute: the new words go out at once.
      OnSignalChange();
      break;
    case METHOD_GAIN:
      WriteStored<SWORD>(mGain, StoredGain(value.Word()));
      OnGainChange();
      break;
    // Mute is the default branch, so a method added to the table without a case of its own would
    // be stored as a mute.
    default:
      WriteStoredFlag(mMute, UBYTEToBool(value.Byte()));
      OnGainChange();
      break;
  }
  return PARAMETER_INFORM;
}

bool cSignalGeneratorManager::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.mMethod) {
    case METHOD_TYPE:
      nParameterValue::SetUBYTE(value, UBYTE(GetType()));
      return true;
    case METHOD_FREQUENCY:
      nParameterValue::SetUWORD(value, GetFrequency());
      return true;
    case METHOD_GAIN:
      nParameterValue::SetUWORD(value, ClientGainCode(GetStoredGain()));
      return true;
    case METHOD_MUTE:
      nParameterValue::SetUBYTE(value, BoolToUBYTE(IsMuted()));
      return true;
    default:
      return false;
  }
}

// --- Driver

cSignalGeneratorDriver::cSignalGeneratorDriver(cFPGAMonitorProc* monitorProcessor,
                                               cNonVolatileStorageManager& storage, UBYTE index)
    : mMonitor(monitorProcessor),
      mAddresses(monitorProcessor ? monitorProcessor->GetSigGenParameterList(index) : nullptr),
      mIndex(index) {
  // The object's constructor already writes through this driver, so mMonitor and mAddresses have
  // to be set in the initializer list, before the object is created.
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(name, sizeof(name), nObjectNames::SIGNAL_GENERATOR, index + 1);
  mAudioObject.reset(new cSignalGeneratorManager(name, this, storage));
}

cSignalGeneratorDriver::~cSignalGeneratorDriver() { DestroyAudioObject(); }

void cSignalGeneratorDriver::NewGainCoeffs(ULONG oscillatorGain, ULONG noiseGain) {
  // mAddresses is null whenever mMonitor is, so this one test covers both.
  if (!mAddresses) return;
  mMonitor->WriteCoefficientMemory(mAddresses->mOscillatorGain, oscillatorGain);
  mMonitor->WriteCoefficientMemory(mAddresses->mNoiseGain, noiseGain);
}

void cSignalGeneratorDriver::NewOscCoeffs(ULONG coefficient, ULONG startTap) {
  if (!mAddresses) return;
  mMonitor->WriteCoefficientMemory(mAddresses->mOscillatorStartTap, startTap);
  mMonitor->WriteCoefficientMemory(mAddresses->mOscillatorCoefficient, coefficient);
}

void cSignalGeneratorDriver::NewFilterCoeffs(const ULONG (&words)[cSignalGeneratorManager::FILTER_WORDS]) {
  if (!mAddresses) return;
  mMonitor->WriteOneBiquad(mAddresses->mFirstNoiseBiquad, words[0], words[1], words[2], words[3], words[4]);
  mMonitor->WriteOneBiquad(mAddresses->mSecondNoiseBiquad, words[5], words[6], words[7], words[8], words[9]);
}
