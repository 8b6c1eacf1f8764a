/*
 * Works out the gain of each channel's direct output and writes it to the input processor as a
 * coefficient. cDirectOutputGlobal stores the source point and the follow flags and links them to
 * the channel objects, while fader, mute and total gain arrive over links from "Mixer". These
 * values enter cDirectOutput::SetParameter, which keeps them in RAM and, where they can affect the
 * result, lets UpdateDriverTrim recompute the gain for cDirectOutputDriver::SetTrim. A channel
 * stores its trim alone, so after construction it stays off until the follow-mute value has come.
 */
#include "DirectOutput.h"

#include <cstdio>

#include "Channels/ObjectMessages.h"
#include "DSP/CoeffLookup.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "ObjectNames.h"

using namespace nChannelObjects;

namespace {
// A channel's trim; the global settings and what it follows of "Mixer" come over links.
const cParameterTable OUTPUT_TABLE(nDirectOutputRows::OUTPUT_ROWS);
const cParameterTable GLOBAL_TABLE(nDirectOutputRows::GLOBAL_ROWS);
// The follow flags in the order of the global status block.
const VX_NET_DATA_SCALE FOLLOW_FLAGS[3] = {cDirectOutputGlobal::METHOD_FOLLOW_FADER,
                                           cDirectOutputGlobal::METHOD_FOLLOW_MUTE,
                                           cDirectOutputGlobal::METHOD_FOLLOW_TOTAL};
}  // namespace

// --- Per-channel object

cDirectOutput::cDirectOutput(const char* name, cDirectOutputDriver* driver, UBYTE channel, bool stereo,
                             cNonVolatileStorageManager& storage)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, OUTPUT_TABLE),
      mDriver(driver),
      mSourcePoint(0),
      mChannel(channel),
      mStereo(stereo),
      mFollowFader(false),
      mFollowMute(false),
      mMuted(true),
      mFaderGain(GAIN_OFF),
      mFollowTotal(false),
      mTotalGain(GAIN_OFF),
      mReady(false),
      mSceneSafe(false) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mTrim = storage.AllocateBBSRAM(sizeof(GAIN));
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  // LoadDefaults ends in UpdateDriverTrim, which does nothing here because mReady is still false,
  // so writing the defaults cannot open the output.
  storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name, [&] {
    LoadDefaults();
  });
  CreateAssignments(false);
  mSceneSafe = false;
  // Silent until the global object's follow-mute value makes it ready.
  if (mDriver) mDriver->SetTrim(GAIN_OFF);
}

// Read from storage on each call; there is no copy in RAM to keep in step.
GAIN cDirectOutput::GetTrim() const { return ReadStored<GAIN>(mTrim); }

void cDirectOutput::CreateAssignments(bool remove) {
  const VX_NET_DATA_SCALE channel = GetMixerChannel();
  QueueLink(nObjectNames::MIXER, MIXER_INPUT_GAIN + channel, GetName(), METHOD_FADER_GAIN, true, false, remove);
  QueueLink(nObjectNames::MIXER, MIXER_INPUT_MUTE + channel, GetName(), METHOD_MUTE, true, false, remove);
  QueueLink(nObjectNames::MIXER, MIXER_TOTAL_INPUT_GAIN + channel, GetName(), METHOD_TOTAL_GAIN, true, false, remove);
}

// The old links must go while mStereo still has its old value, as CreateAssignments derives the
// "Mixer" channel from it. Channel 5 turning stereo removes the links for 5, then adds those for 4
// (5 & ~1).
void cDirectOutput::SetStereo(bool stereo) {
  if (stereo == mStereo) return;
  CreateAssignments(true);
  mStereo = stereo;
  CreateAssignments(false);
}

// Off is tested first, so no boost can bring back a gain that is off. The sum is formed in int and
// limited afterwards: 30000 + 10000 gives 32767 instead of wrapping to a negative gain.
GAIN cDirectOutput::Combine(GAIN a, GAIN b) {
  if (a == GAIN_OFF || b == GAIN_OFF) return GAIN_OFF;
  const int sum = int(a) + int(b);
  if (sum < GAIN_OFF) return GAIN_OFF;
  if (sum > 32767) return 32767;
  return GAIN(sum);
}

// The order of the tests sets the precedence: not ready, mute, total gain, fader, trim alone.
// Following the total gain also obeys mute, even with mFollowMute false, and leaves the fader out.
// With trim -300, fader -600 and total -800, following the fader gives -900, and following both
// gives -1100.
GAIN cDirectOutput::GetOutputGain() const {
  if (!mReady) return GAIN_OFF;
  if ((mFollowMute || mFollowTotal) && mMuted) return GAIN_OFF;
  if (mFollowTotal) return Combine(GetTrim(), mTotalGain);
  if (mFollowFader) return Combine(GetTrim(), mFaderGain);
  return GetTrim();
}

// Until mReady is set, the GAIN_OFF written by the constructor stays in force.
void cDirectOutput::UpdateDriverTrim() {
  if (!mReady || !mDriver) return;
  mDriver->SetTrim(GetOutputGain());
}

void cDirectOutput::LoadDefaults() { StoreTrim(0); }

// Storage comes first, because UpdateDriverTrim reads the trim back through GetTrim.
void cDirectOutput::StoreTrim(GAIN trim) {
  WriteStored<GAIN>(mTrim, trim);
  UpdateDriverTrim();
  InformParameter(METHOD_TRIM);
}

cParameterObject::eSetResult cDirectOutput::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                         cVIDurMessage&, eParameterOrigin) {
  switch (parameter.Kind()) {
    case METHOD_FADER_GAIN:
      // Kept even when the fader is not followed, so that switching the flag on later uses the
      // current fader gain at once. Mute and total gain are handled the same way.
      mFaderGain = UWORDToGain(value.Word());
      if (mFollowFader) UpdateDriverTrim();
      break;
    case METHOD_MUTE:
      mMuted = UBYTEToBool(value.Byte());
      if (mFollowMute || mFollowTotal) UpdateDriverTrim();
      break;
    case METHOD_SOURCE_POINT:
      mSourcePoint = value.Byte();
      // Passed on whether or not the channel is ready; the source point plays no part in the gain.
      if (mDriver) mDriver->SetSource(eInputChannelSourcePoint(mSourcePoint));
      return PARAMETER_INFORM;
    case METHOD_TRIM:
      // Same store and update as StoreTrim, but informing is left to the returned
      // PARAMETER_INFORM.
      WriteStored<GAIN>(mTrim, UWORDToGain(value.Word()));
      UpdateDriverTrim();
      return PARAMETER_INFORM;
    case METHOD_FOLLOW_FADER:
      mFollowFader = UBYTEToBool(value.Byte());
      UpdateDriverTrim();
      break;
    case METHOD_FOLLOW_MUTE:
      mFollowMute = UBYTEToBool(value.Byte());
      // Any follow-mute value makes the channel ready, false included, and nothing clears it
      // again. The global object queues this link last for each channel, so that the other follow
      // flags can be in place before the first real gain is written.
      mReady = true;
      UpdateDriverTrim();
      break;
    case METHOD_FOLLOW_TOTAL:
      mFollowTotal = UBYTEToBool(value.Byte());
      UpdateDriverTrim();
      break;
    case METHOD_TOTAL_GAIN:
      mTotalGain = UWORDToGain(value.Word());
      if (mFollowTotal) UpdateDriverTrim();
      break;
  }
  return PARAMETER_HANDLED;
}

// The values received from "Mixer" cannot be read here: fader gain, mute and total gain return
// false.
bool cDirectOutput::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case METHOD_SOURCE_POINT:
      nParameterValue::SetUBYTE(value, UBYTE(mSourcePoint));
      return true;
    case METHOD_TRIM:
      nParameterValue::SetUWORD(value, GainToUWORD(GetTrim()));
      return true;
    case METHOD_FOLLOW_FADER:
      nParameterValue::SetFlag(value, mFollowFader);
      return true;
    case METHOD_FOLLOW_MUTE:
      nParameterValue::SetFlag(value, mFollowMute);
      return true;
    case METHOD_FOLLOW_TOTAL:
      nParameterValue::SetFlag(value, mFollowTotal);
      return true;
  }
  return false;
}

struct cDirectOutput::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  SWORD mTrim = 0;
};

// One description of the block serves both reading and replying, so the order of the calls is the
// order of the bytes. Version (1) and trim (2) make up STATUS_LENGTH, 3; a new field must change
// that too.
void cDirectOutput::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Direct output version mismatch");
  codec.SWord(status.mTrim);
}

void cDirectOutput::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  // An equal trim causes no storage write, coefficient write or notification.
  if (status.mTrim != GetTrim()) StoreTrim(status.mTrim);
}

void cDirectOutput::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mTrim = GetTrim();
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}

// --- Driver

cDirectOutputDriver::cDirectOutputDriver(const char* name, UBYTE channel, bool stereo,
                                         cNonVolatileStorageManager& storage, cFPGAInputProc* processor,
                                         UWORD trimAddress)
    : mProcessor(processor), mTrimAddress(trimAddress) {
  // The constructor of cDirectOutput already calls SetTrim on this driver, so mProcessor and
  // mTrimAddress have to be set in the initialiser list, before this line.
  Own(MakeOwned<cDirectOutput>(name, this, channel, stereo, storage));
}

// Off must be tested before the lookup and gives a zero coefficient. Gains from -51 to 51 snap to
// 0, so 51 uses the coefficient of gain 0 while 52 looks up its own.
ULONG cDirectOutputDriver::TrimCoefficient(GAIN gain) {
  if (gain == GAIN_OFF) return 0;
  if (gain >= -51 && gain <= 51) gain = 0;
  return COEFF_LOOKUP.GetCoeffS3d24(gain, false);
}

void cDirectOutputDriver::SetTrim(GAIN gain) {
  if (mProcessor) mProcessor->WriteCoefficientMemory(mTrimAddress, TrimCoefficient(gain));
}

void cDirectOutputDriver::SetSource(eInputChannelSourcePoint source) {
  if (mProcessor) mProcessor->SetDirectOutSourcePoint(source);
}

void cDirectOutputDriver::SetStereo(bool stereo) {
  if (GetDirectOutput()) GetDirectOutput()->SetStereo(stereo);
}

// --- Global object


cDirectOutputGlobal::cDirectOutputGlobal(cNonVolatileStorageManager& storage, UBYTE inputs)
    : cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, GLOBAL_TABLE), mInputs(inputs), mSceneSafe(false) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mSourcePoint = storage.AllocateBBSRAM(sizeof(ULONG));
  mFollowMute = storage.AllocateBBSRAM(1);
  mFollowFader = storage.AllocateBBSRAM(1);
  mFollowTotal = storage.AllocateBBSRAM(1);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME, [&] {
    WriteStored<ULONG>(mSourcePoint, DEFAULT_SOURCE_POINT);
    WriteStoredFlag(mFollowMute, false);
    WriteStoredFlag(mFollowFader, false);
    WriteStoredFlag(mFollowTotal, false);
  });
  CreateAssignments();
}

ULONG cDirectOutputGlobal::GetSourcePoint() const { return ReadStored<ULONG>(mSourcePoint); }
bool cDirectOutputGlobal::GetFollowFader() const { return ReadStoredFlag(mFollowFader); }
bool cDirectOutputGlobal::GetFollowMute() const { return ReadStoredFlag(mFollowMute); }
bool cDirectOutputGlobal::GetFollowTotal() const { return ReadStoredFlag(mFollowTotal); }

// Null for anything but the three follow methods. StoreFlag and the getters use the result
// unchecked, so they must be given one of those three.
UBYTE* cDirectOutputGlobal::FlagFor(VX_NET_DATA_SCALE method) const {
  switch (method) {
    case METHOD_FOLLOW_FADER:
      return mFollowFader;
    case METHOD_FOLLOW_MUTE:
      return mFollowMute;
    case METHOD_FOLLOW_TOTAL:
      return mFollowTotal;
    default:
      return nullptr;
  }
}

// Channel names count from 1 up to and including mInputs. Keep follow mute as the last link of
// each channel: its arrival makes the channel ready, and the other settings should precede it.
void cDirectOutputGlobal::CreateAssignments() {
  for (int i = 1; i <= mInputs; ++i) {
    char name[MAX_OBJECT_NAME_LENGTH + 1];
    std::snprintf(name, sizeof(name), nObjectNames::INPUT_DIRECT_OUTPUT, i);
    QueueLink(OBJECT_NAME, METHOD_SOURCE_POINT, name, cDirectOutput::METHOD_SOURCE_POINT, true, false, false);
    QueueLink(OBJECT_NAME, METHOD_FOLLOW_FADER, name, cDirectOutput::METHOD_FOLLOW_FADER, true, false, false);
    QueueLink(OBJECT_NAME, METHOD_FOLLOW_TOTAL, name, cDirectOutput::METHOD_FOLLOW_TOTAL, true, false, false);
    QueueLink(OBJECT_NAME, METHOD_FOLLOW_MUTE, name, cDirectOutput::METHOD_FOLLOW_MUTE, true, false, false);
  }
}

cParameterObject::eSetResult cDirectOutputGlobal::SetParameter(const sParameter& parameter,
                                                               const sParameterValue& value, cVIDurMessage&,
                                                               eParameterOrigin) {
  const bool changed = parameter.Kind() == METHOD_SOURCE_POINT
                           ? StoreSourcePoint(value.Byte())
                           : StoreFlag(VX_NET_DATA_SCALE(parameter.Kind()), UBYTEToBool(value.Byte()));
  // Setting the value already stored is handled without informing anyone.
  return changed ? PARAMETER_INFORM : PARAMETER_HANDLED;
}

bool cDirectOutputGlobal::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  if (parameter.Kind() == METHOD_SOURCE_POINT)
    nParameterValue::SetUBYTE(value, UBYTE(GetSourcePoint()));
  else
    nParameterValue::SetFlag(value, ReadStoredFlag(FlagFor(VX_NET_DATA_SCALE(parameter.Kind()))));
  return true;
}

struct cDirectOutputGlobal::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  UBYTE mSourcePoint = 0;
  UBYTE mFollow[3] = {};  // as FOLLOW_FLAGS
};

// Version, source point, three flags and one pad byte give the 6 bytes of STATUS_LENGTH.
void cDirectOutputGlobal::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Version number mismatch");
  codec.Byte(status.mSourcePoint);
  for (UBYTE& flag : status.mFollow) codec.Byte(flag);
  codec.Pad(1);
}

// A block that cannot be read changes nothing. Otherwise each value is compared and reported on
// its own, so a block that differs in one flag informs about that flag only.
void cDirectOutputGlobal::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  if (StoreSourcePoint(status.mSourcePoint)) InformParameter(METHOD_SOURCE_POINT);
  for (int k = 0; k < 3; ++k)
    if (StoreFlag(FOLLOW_FLAGS[k], UBYTEToBool(status.mFollow[k]))) InformParameter(FOLLOW_FLAGS[k]);
}

void cDirectOutputGlobal::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mSourcePoint = UBYTE(GetSourcePoint());
  for (int k = 0; k < 3; ++k) status.mFollow[k] = BoolToUBYTE(ReadStoredFlag(FlagFor(FOLLOW_FLAGS[k])));
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}

bool cDirectOutputGlobal::StoreSourcePoint(ULONG point) {
  if (point == GetSourcePoint()) return false;
  WriteStored<ULONG>(mSourcePoint, point);
  return true;
}

bool cDirectOutputGlobal::StoreFlag(VX_NET_DATA_SCALE method, bool value) {
  UBYTE* flag = FlagFor(method);
  if (value == ReadStoredFlag(flag)) return false;
  WriteStoredFlag(flag, value);
  return true;
}
