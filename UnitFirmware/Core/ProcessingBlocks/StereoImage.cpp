/*
 * Turns a width and a mode into two coefficients for each channel of a stereo pair: the gain of
 * the channel's own signal and the gain of its partner's. cStereoImage holds the stored setting
 * and hands it to its driver, which gets signed gains from Gains and writes them to the input
 * processor. The gains come from three tables filled at start-up. For a pair,
 * cStereoImageIntermediate offers a single width and mode and keeps both channels in step, with
 * the first one leading: its changes are copied to the second, while a differing change on the
 * second is put back.
 */
#include "StereoImage.h"

#include <cmath>
#include <cstdio>

#include "Channels/ObjectMessages.h"
#include "DSP/CoeffLookup.h"
#include "DSP/FPGAInputProc.h"
#include "StatusCodec.h"
#include "Trace.h"

using namespace nChannelObjects;
using namespace nStereoImage;

namespace {

const double PI = 3.14159265358979323846;
const GAIN ZERO_DB = 0;

// A quarter sine over the width range: 0 gives 0, 50 gives 0.707 and 100 gives 1.
double Sine(int x) { return std::sin(PI * x / 200.0); }

// Gain of the channel's own signal, (1 + sine) / 2, in 1/256 dB. Width 0 gives one half, -1541
// (-6.02 dB); width 50 gives -352; width 100 gives 0 dB.
tGainTable InverseWidthTable() {
  tGainTable table;
  for (int x = 0; x < TABLE_SIZE; ++x) table[size_t(x)] = GAIN(256.0 * 20.0 * std::log10((1.0 + Sine(x)) / 2.0));
  return table;
}

// Gain of the partner's signal, (1 - sine) / 2. Together with the own gain it adds up to 1 at each
// width, so a signal equal on both sides keeps its level. Width 0 gives -1541 and width 50 gives
// -4271. At full width the factor is 0, which has no logarithm, hence GAIN_OFF.
tGainTable WidthTable() {
  tGainTable table;
  for (int x = 0; x < TABLE_SIZE; ++x)
    table[size_t(x)] = x < MAX_WIDTH ? GAIN(256.0 * 20.0 * std::log10((1.0 - Sine(x)) / 2.0)) : GAIN_OFF;
  return table;
}

// Level of the side signal, a straight line in dB: width 1 gives -18432 (-72 dB), width 50 gives
// -9309 and width 100 gives 0 dB. Width 0 is off the line and switches the side signal off.
tGainTable MSWidthTable() {
  tGainTable table;
  for (int x = 0; x < TABLE_SIZE; ++x) table[size_t(x)] = x >= 1 ? GAIN(-18432 * (MAX_WIDTH - x) / 99) : GAIN_OFF;
  return table;
}

void TraceInvalidMode(int mode) { ERR_TRACE("Invalid stereo image mode %d", mode); }

const UBYTE RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
const sParameterRow STEREO_IMAGE_PARAMETERS[] = {
    ParameterRow(cStereoImage::METHOD_WIDTH, 2, PARAMETER_UWORD, RECALLABLE),
    ParameterRow(cStereoImage::METHOD_MODE, 1, PARAMETER_UBYTE, RECALLABLE),
};
const cParameterTable STEREO_IMAGE_TABLE(STEREO_IMAGE_PARAMETERS);

// The intermediate's rows carry no recallable flag: its width and mode are plain members, and the
// stored ones belong to the channels' cStereoImage objects.
const sParameterRow INTERMEDIATE_PARAMETERS[] = {
    ParameterRow(cStereoImageIntermediate::METHOD_WIDTH, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(cStereoImageIntermediate::METHOD_MODE, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
    ParameterRow(cStereoImageIntermediate::METHOD_LEFT_WIDTH, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(cStereoImageIntermediate::METHOD_LEFT_MODE, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
    ParameterRow(cStereoImageIntermediate::METHOD_RIGHT_WIDTH, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(cStereoImageIntermediate::METHOD_RIGHT_MODE, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
};
const cParameterTable INTERMEDIATE_TABLE(INTERMEDIATE_PARAMETERS);

// "Stereo Image Input Channel %02d" of a channel index.
struct sChannelObjectName {
  // Channel 0 gives "Stereo Image Input Channel 01". The intermediate links by this text, so it
  // has to match the names given to the channels' objects.
  explicit sChannelObjectName(int channel) {
    std::snprintf(mText, sizeof(mText), "Stereo Image Input Channel %02d", channel + 1);
  }
  char mText[MAX_OBJECT_NAME_LENGTH + 1];
};

}  // namespace

namespace nStereoImage {

// Filled during static initialization, so Gains must not be called from the constructor of a
// static object in another source file, which may run before these.
const tGainTable INVERSE_WIDTH_GAIN_LOOKUP = InverseWidthTable();
const tGainTable WIDTH_GAIN_LOOKUP = WidthTable();
const tGainTable MS_WIDTH_GAIN_LOOKUP = MSWidthTable();

// A channel's output is input times its own signal plus contribution times its partner's; left
// says which side is asking. MODE_WIDTH at width 50 gives -352 and -4271. False means an unknown
// mode, with both results left untouched.
bool Gains(UWORD width, UBYTE mode, bool left, sGain& input, sGain& contribution) {
  const size_t x = width > MAX_WIDTH ? MAX_WIDTH : width;
  const GAIN I = INVERSE_WIDTH_GAIN_LOOKUP[x], W = WIDTH_GAIN_LOOKUP[x], S = MS_WIDTH_GAIN_LOOKUP[x];
  switch (mode) {
    case MODE_WIDTH:
      input = {I, false};
      contribution = {W, false};
      return true;
    case MODE_SWAPPED_WIDTH:
      input = {W, false};
      contribution = {I, false};
      return true;
    // Same as MODE_WIDTH with the left signal inverted beforehand: the left side negates its own
    // signal, and the right side negates what it takes from the left.
    case MODE_INVERTED_WIDTH:
      input = {I, left};
      contribution = {W, !left};
      return true;
    // The swapped width with the right signal inverted beforehand, so here the negation sits on
    // the right's own signal and on the left's contribution.
    case MODE_INVERTED_SWAPPED_WIDTH:
      input = {W, !left};
      contribution = {I, left};
      return true;
    case MODE_MONO_SUM:
      input = contribution = {HALF_GAIN, false};
      return true;
    // The right side drops its own signal and takes its partner's at 0 dB, so both sides carry the
    // left.
    case MODE_LEFT_ONLY:
      input = {left ? ZERO_DB : GAIN_OFF, false};
      contribution = {left ? GAIN_OFF : ZERO_DB, false};
      return true;
    case MODE_RIGHT_ONLY:
      input = {left ? GAIN_OFF : ZERO_DB, false};
      contribution = {left ? ZERO_DB : GAIN_OFF, false};
      return true;
    // The left input is mid and the right input is side: the left output becomes mid + S * side
    // and the right output mid - S * side.
    case MODE_MID_SIDE:
      input = left ? sGain{ZERO_DB, false} : sGain{S, true};
      contribution = left ? sGain{S, false} : sGain{ZERO_DB, false};
      return true;
    default:
      return false;
  }
}

}  // namespace nStereoImage

// --- DSP object

void cStereoImage::StatusLayout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Invalid version %d");
  codec.Word(status.mWidth);
  codec.Byte(status.mMode);
}

cStereoImage::cStereoImage(const char* name, cStereoImageDriver* driver, UBYTE channel,
                           cNonVolatileStorageManager& storage, bool stereo)
    : cProcessingBlock(name, NUMBER_OF_PARAMETERS, STEREO_IMAGE_TABLE, storage, START_SENTINEL, END_SENTINEL, false),
      mDriver(driver),
      mChannel(channel),
      mStereo(stereo) {
  // The order of the reservations is the layout of the stored block. StartFromStorage follows them
  // because Store and the getters work through these pointers.
  mWidth = Reserve(sizeof(UWORD));
  mMode = Reserve(1);
  StartFromStorage(false);
}

UWORD cStereoImage::GetWidth() const { return ReadStored<UWORD>(mWidth); }
UBYTE cStereoImage::GetMode() const { return mMode[0]; }

void cStereoImage::Store(UWORD width, UBYTE mode) {
  WriteStored<UWORD>(mWidth, width);
  mMode[0] = mode;
}

// A channel that is not stereo has no partner to mix in, so the defaults go out even when another
// width or mode is stored.
void cStereoImage::UpdateDriver() {
  if (!mDriver) return;
  if (mStereo)
    mDriver->SetStereoImage(GetWidth(), GetMode());
  else
    mDriver->SetStereoImage(DEFAULT_WIDTH, DEFAULT_MODE);
}

void cStereoImage::SetStereo(bool stereo) {
  // Without this test, repeating the current state would wipe the user's width and mode. A real
  // change resets them in either direction, so a pair split and joined again starts from the
  // defaults.
  if (stereo == mStereo) return;
  mStereo = stereo;
  LoadDefaults();
}

void cStereoImage::LoadDefaults() {
  Store(DEFAULT_WIDTH, DEFAULT_MODE);
  UpdateDriver();
  InformParameters({METHOD_WIDTH, METHOD_MODE});
}

cParameterObject::eSetResult cStereoImage::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                        cVIDurMessage& message, eParameterOrigin) {
  if (parameter.mMethod == METHOD_WIDTH) {
    // Held as sent, even above MAX_WIDTH; the driver limits what reaches the processor.
    WriteStored<UWORD>(mWidth, value.Word());
  } else {
    if (value.Byte() > MAX_MODE) {
      // Refused: passed on, then every subscriber, the sender too, hears the mode in use.
      TraceInvalidMode(value.Byte());
      return PassOnThenHeldValue(parameter, message);
    }
    mMode[0] = value.Byte();
  }
  UpdateDriver();
  return PARAMETER_INFORM;
}

bool cStereoImage::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  if (parameter.mMethod == METHOD_WIDTH)
    nParameterValue::SetUWORD(value, GetWidth());
  else
    nParameterValue::SetUBYTE(value, GetMode());
  return true;
}

void cStereoImage::SetStatus(const cVIDurMessage& message) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, status)) return;
  // An unknown mode rejects the whole status, before its width can be stored.
  if (status.mMode > MAX_MODE) {
    TraceInvalidMode(status.mMode);
    return;
  }
  // A status equal to the held state writes no coefficients and informs nobody.
  if (status.mWidth == GetWidth() && status.mMode == GetMode()) return;
  Store(status.mWidth, status.mMode);
  UpdateDriver();
  InformParameters({METHOD_WIDTH, METHOD_MODE});
}

void cStereoImage::WriteStatus(cVIDurMessage& message) {
  sStatus status;
  status.mWidth = GetWidth();
  status.mMode = GetMode();
  cStatusCodec::Write(message, StatusLayout, status, STATUS_LENGTH);
}

// --- Driver

cStereoImageDriver::cStereoImageDriver(const char* name, bool left, cNonVolatileStorageManager& storage,
                                       UBYTE channel, cFPGAInputProc* processor, UWORD inputCoefficient,
                                       UWORD stereoContributionCoefficient, bool stereo)
    : mLeft(left),
      mProcessor(processor),
      mInputCoefficient(inputCoefficient),
      mStereoContributionCoefficient(stereoContributionCoefficient) {
  // The object is created last because it is handed this driver, whose side, processor and
  // addresses are set by then.
  Own(tOwned<cStereoImage>(new cStereoImage(name, this, channel, storage, stereo)));
}

void cStereoImageDriver::SetStereoImage(UWORD width, UBYTE mode) {
  // Limits only the local copy; the width held by cStereoImage is not changed.
  if (width > MAX_WIDTH) {
    ERR_TRACE("Width is %d, max allowed is %d", int(width), int(MAX_WIDTH));
    width = MAX_WIDTH;
  }
  sGain input, contribution;
  if (!Gains(width, mode, mLeft, input, contribution)) {
    // Never silence: the channel alone.
    TraceInvalidMode(mode);
    Gains(MAX_WIDTH, MODE_WIDTH, mLeft, input, contribution);
  }
  // Checked after the gains are worked out, so a wrong width or mode is traced even without a
  // processor.
  if (!mProcessor) return;
  mProcessor->WriteCoefficientMemory(mInputCoefficient, COEFF_LOOKUP.GetCoeffS3d24(input.mGain, input.mNegate));
  mProcessor->WriteCoefficientMemory(mStereoContributionCoefficient,
                                     COEFF_LOOKUP.GetCoeffS3d24(contribution.mGain, contribution.mNegate));
}

void cStereoImageDriver::SetStereo(bool stereo) {
  if (cStereoImage* object = GetObject()) object->SetStereo(stereo);
}

// --- Intermediate

cStereoImageIntermediate::cStereoImageIntermediate(const char* name, UBYTE input)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, INTERMEDIATE_TABLE),
      mInput(input),
      mWidth(cStereoImage::DEFAULT_WIDTH),
      mMode(cStereoImage::DEFAULT_MODE) {
  // input is the index of the pair's first channel, counted from 0, and the next index is the
  // second. Each channel's width and mode get a method of their own here, so SetParameter can tell
  // which side a change came from.
  const sChannelObjectName first(input), second(input + 1);
  QueueLink(first.mText, cStereoImage::METHOD_WIDTH, name, METHOD_LEFT_WIDTH, true, true, false);
  QueueLink(first.mText, cStereoImage::METHOD_MODE, name, METHOD_LEFT_MODE, true, true, false);
  QueueLink(second.mText, cStereoImage::METHOD_WIDTH, name, METHOD_RIGHT_WIDTH, true, true, false);
  QueueLink(second.mText, cStereoImage::METHOD_MODE, name, METHOD_RIGHT_MODE, true, true, false);
}

cParameterObject::eSetResult cStereoImageIntermediate::SetParameter(const sParameter& parameter,
                                                                    const sParameterValue& value, cVIDurMessage&,
                                                                    eParameterOrigin) {
  // Each case informs the methods other than the one just set, which is left to PARAMETER_INFORM.
  // Modes are not checked here; cStereoImage refuses those above MAX_MODE.
  switch (parameter.mMethod) {
    case METHOD_WIDTH:
      mWidth = value.Word();
      InformOwnUWORD(METHOD_LEFT_WIDTH, mWidth);
      InformOwnUWORD(METHOD_RIGHT_WIDTH, mWidth);
      break;
    case METHOD_MODE:
      mMode = value.Byte();
      InformOwnUBYTE(METHOD_LEFT_MODE, mMode);
      InformOwnUBYTE(METHOD_RIGHT_MODE, mMode);
      break;
    // The first channel leads: its new width becomes the common one and goes on to the second
    // channel.
    case METHOD_LEFT_WIDTH:
      mWidth = value.Word();
      InformOwnUWORD(METHOD_WIDTH, mWidth);
      InformOwnUWORD(METHOD_RIGHT_WIDTH, mWidth);
      break;
    case METHOD_LEFT_MODE:
      mMode = value.Byte();
      InformOwnUBYTE(METHOD_MODE, mMode);
      InformOwnUBYTE(METHOD_RIGHT_MODE, mMode);
      break;
    // With 40 held and 70 arriving from the second channel, 40 is sent back and mWidth stays 40.
    // When 40 then arrives it matches, so no further correction goes out.
    case METHOD_RIGHT_WIDTH:
      // The second channel is put back in step.
      if (value.Word() != mWidth) InformOwnUWORD(METHOD_RIGHT_WIDTH, mWidth);
      break;
    case METHOD_RIGHT_MODE:
      if (value.Byte() != mMode) InformOwnUBYTE(METHOD_RIGHT_MODE, mMode);
      break;
  }
  return PARAMETER_INFORM;
}

bool cStereoImageIntermediate::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  if (parameter.mMethod == METHOD_WIDTH)
    nParameterValue::SetUWORD(value, mWidth);
  else
    nParameterValue::SetUBYTE(value, mMode);
  return true;
}

void cStereoImageIntermediate::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle,
                                               VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE sourceMethod) {
  // The members start at the defaults, not at the channels' stored values, so nothing may take its
  // first value from the side methods. The range test needs those four numbered in a row, from
  // METHOD_LEFT_WIDTH up to METHOD_RIGHT_MODE.
  if (sourceMethod >= METHOD_LEFT_WIDTH && sourceMethod <= METHOD_RIGHT_MODE) {
    ERR_TRACE("No one should sync to this parameter");
    return;
  }
  cParameterObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
}
