/*
 * Steers one zone's gain from two meter values that arrive as parameter messages. The ambient
 * meter message only records a level; the gap meter message does the work, counting down the gap
 * time and then moving the gain one step towards its target. The point, limits, step and enable
 * flag live in storage, while the gain, countdown, sampling flag and link numbers are held in
 * memory and start afresh. Whatever changes the metering point or the enable flag also has to keep
 * the links in step, with mLinked recording whether they stand. Old links are taken down before
 * new ones are made.
 */
#include "AmbientNoiseCompensator.h"

#include <algorithm>
#include <climits>

#include "Channels/ObjectMessages.h"
#include "Metering/MeteringSources.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "StatusCodec.h"
#include "Trace.h"
#include "ObjectNames.h"

using namespace nChannelObjects;
using cANC = cAmbientNoiseCompensator;

namespace {

const UBYTE SETTABLE_RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
// Meter values come in through links as settings, but they are not recallable like the user's
// settings.
const UBYTE METER_IN = PARAMETER_SETTABLE | PARAMETER_NO_SYNC;
const sParameterRow ANC_PARAMETERS[] = {
    ParameterRow(cANC::METHOD_POINT_TYPE, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
    ParameterRow(cANC::METHOD_POINT_CHANNEL, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
    ParameterRow(cANC::METHOD_DIFFERENTIAL, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cANC::METHOD_GAP_THRESHOLD, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cANC::METHOD_GAP_TIME, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cANC::METHOD_MINIMUM, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cANC::METHOD_MAXIMUM, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cANC::METHOD_RATE, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cANC::METHOD_ENABLE, 1, PARAMETER_BOOL, SETTABLE_RECALLABLE),
    ParameterRow(cANC::METHOD_GAIN, 2, PARAMETER_UWORD, 0),
    ParameterRow(cANC::METHOD_GAP_METER, 2, PARAMETER_SWORD, METER_IN),
    ParameterRow(cANC::METHOD_AMBIENT_METER, 4, PARAMETER_BYTES, METER_IN),
    ParameterRow(cANC::METHOD_SAMPLING, 1, PARAMETER_BOOL, 0),
};
const cParameterTable ANC_TABLE(ANC_PARAMETERS);

// Types above this pass the point check untouched, although PointFits gives them no ambient link.
const UBYTE HIGHEST_KNOWN_TYPE = 25;

// Limits before the narrowing casts, so a sum outside 16 bits stops at the end of the range and
// does not change sign.
int Clamp16(int value) { return std::min(std::max(value, int(SHRT_MIN)), int(SHRT_MAX)); }
UWORD Word(int gain) { return GainToUWORD(GAIN(Clamp16(gain))); }
// Steps below 1 would never move the gain (or move it away from the target).
SWORD Step(int step) { return SWORD(Clamp16(std::max(step, 1))); }
// The gap time is stored in one byte: a received 300 is held as 255, about 5 seconds at 50
// messages per second.
UBYTE GapTime(UWORD value) { return UBYTE(std::min<UWORD>(value, 255)); }

}  // namespace

void cANC::StatusLayout(cStatusCodec& codec, sStatus& status) {
  // Read and Write share this order, which adds up to the 16 bytes of STATUS_LENGTH. The gap time
  // travels as a word although it is stored as a byte.
  codec.Version(status.mVersion, {STATUS_VERSION}, "Mismatched version numbers");
  codec.Byte(status.mType);
  codec.Byte(status.mChannel);
  codec.SWord(status.mOffset);
  codec.SWord(status.mThreshold);
  codec.Word(status.mGapTime);
  codec.Word(status.mMinimum);
  codec.Word(status.mMaximum);
  codec.SWord(status.mStep);
  codec.Flag(status.mEnable);
}

cANC::cAmbientNoiseCompensator(const char* name, cNonVolatileStorageManager& storage, UBYTE zone,
                               cMixerConfigurationBase& configuration)
    : cProcessingBlock(name, NUMBER_OF_PARAMETERS, ANC_TABLE, storage, START_SENTINEL, END_SENTINEL, false),
      mZone(zone),
      mConfiguration(configuration) {
  // These reservations define the stored layout, so their order and sizes must stay as they are
  // for existing stored data to be read correctly.
  mType = Reserve(4);
  mChannel = Reserve(1);
  mOffset = Reserve(2);
  mThreshold = Reserve(2);
  mGapTime = Reserve(1);
  mMinimum = Reserve(2);
  mMaximum = Reserve(2);
  mStep = Reserve(2);
  mEnable = Reserve(1);
  // mStarted is still false here, so if the defaults are loaded, LoadDefaults only stores them and
  // sends nothing.
  StartFromStorage(false);
  // The gain itself is not stored; after a start it climbs from the minimum.
  mGain = ReadStored<UWORD>(mMinimum);
  mCountdown = mGapTime[0];
  mDisabled = ComputeDisabled();
  mStarted = true;
  if (Enabled() && !mDisabled) MakeLinks();
}

// --- Stored state

cANC::sStatus cANC::GetState() const {
  sStatus status;
  // Saturates where a plain cast would wrap: a stored 257 is reported as 255, not as the valid
  // type 1.
  status.mType = UBYTE(std::min<ULONG>(ReadStored<ULONG>(mType), 255));
  status.mChannel = mChannel[0];
  status.mOffset = ReadStored<SWORD>(mOffset);
  status.mThreshold = ReadStored<SWORD>(mThreshold);
  status.mGapTime = mGapTime[0];
  status.mMinimum = ReadStored<UWORD>(mMinimum);
  status.mMaximum = ReadStored<UWORD>(mMaximum);
  status.mStep = ReadStored<SWORD>(mStep);
  status.mEnable = ReadStoredFlag(mEnable);
  return status;
}

void cANC::Store(const sStatus& status) {
  WriteStored<ULONG>(mType, status.mType);
  mChannel[0] = status.mChannel;
  WriteStored<SWORD>(mOffset, status.mOffset);
  WriteStored<SWORD>(mThreshold, status.mThreshold);
  mGapTime[0] = GapTime(status.mGapTime);
  WriteStored<UWORD>(mMinimum, status.mMinimum);
  WriteStored<UWORD>(mMaximum, status.mMaximum);
  // The lower limit of 1 is applied here too, so a step from a status message cannot stop the
  // gain.
  WriteStored<SWORD>(mStep, Step(status.mStep));
  WriteStoredFlag(mEnable, status.mEnable);
}

bool cANC::Enabled() const { return ReadStoredFlag(mEnable); }

bool cANC::ComputeDisabled() const {
  // Zones count from 0, so in a stereo pair the odd one is the second and leaves the control to
  // its partner.
  return mZone >= mConfiguration.GetZonesInUse() || ((mZone % 2) == 1 && mConfiguration.IsZoneStereo(mZone));
}

void cANC::InformAll() {
  // Relies on the method numbers being consecutive from 4096 to 4105. The two meter inputs that
  // follow are left out, and sampling is sent on its own.
  for (VX_NET_DATA_SCALE method = METHOD_POINT_TYPE; method <= METHOD_GAIN; ++method) InformParameter(method);
  InformParameter(METHOD_SAMPLING);
}

void cANC::LoadDefaults() {
  // The links go before the store. They are not made again, since the defaults have the object
  // switched off.
  if (mLinked) RemoveLinks();
  Store(sStatus{});
  if (!mStarted) return;
  mCountdown = mGapTime[0];
  KeepGainInRange();
  InformAll();
}

// --- Links

bool cANC::PointFits() const {
  const ULONG type = ReadStored<ULONG>(mType);
  const UBYTE channel = mChannel[0];
  // Types 1, 2 and 4 are checked against the inputs, types 11, 14 and 18 against the zones in use.
  // Both counts are exclusive: with 8 inputs, channel 7 fits and 8 does not.
  switch (type) {
    case 1:
    case 2:
    case 4:
      return channel < mConfiguration.GetMaxInputs();
    case 11:
    case 14:
    case 18:
      return channel < mConfiguration.GetZonesInUse();
    default:
      return false;
  }
}

bool cANC::ValdiateAmbientMeteringPoint() {
  const ULONG type = ReadStored<ULONG>(mType);
  if (type > HIGHEST_KNOWN_TYPE || PointFits()) return true;
  // The replacement point is type 1, channel 0. Switching off as well keeps the gain from
  // following a meter nobody chose.
  WriteStored<ULONG>(mType, 1);
  mChannel[0] = 0;
  WriteStoredFlag(mEnable, false);
  return false;
}

void cANC::CreateMeteringAssignments(bool remove) {
  if (remove) {
    // Removal uses the numbers saved when the links were made. Looking them up again could name
    // other meters once the type, channel or configuration has changed.
    if (mAmbientLink) QueueLink("Metering Repeater", mAmbientLink, GetName(), METHOD_AMBIENT_METER, false, false, true);
    if (mGapLink) QueueLink("Metering Repeater", mGapLink, GetName(), METHOD_GAP_METER, false, false, true);
    // Zero marks both links as gone, so a repeated removal queues nothing.
    mAmbientLink = mGapLink = 0;
  } else {
    // A point that does not fit the configuration gets no link (it would be another meter).
    mAmbientLink = PointFits() ? GetMeteringParameter(eMeterType(ReadStored<ULONG>(mType)), mChannel[0]) : 0;
    mGapLink = GetMeteringParameter(eMeterType(ZONE_METER_TYPE), mZone);
    if (mAmbientLink)
      QueueLink("Metering Repeater", mAmbientLink, GetName(), METHOD_AMBIENT_METER, false, false, false);
    if (mGapLink) QueueLink("Metering Repeater", mGapLink, GetName(), METHOD_GAP_METER, false, false, false);
  }
  // After making or removing links the subscribers get silence, so they do not go on showing the
  // level of the previous point. NO_LEVEL is sent high byte first, as 80 01.
  UBYTE silent[4];
  for (int k = 0; k < 4; k += 2) {
    silent[k] = UBYTE(UWORD(NO_LEVEL) >> 8);
    silent[k + 1] = UBYTE(UWORD(NO_LEVEL));
  }
  InformOwnBytes(METHOD_AMBIENT_METER, silent, 4);
  InformOwnBytes(METHOD_GAP_METER, silent, 4);
}

void cANC::CreateRemoveGainElementAssignments(bool remove) {
  // Zone 3, for example, is linked to mixer method 0x7103.
  QueueLink(GetName(), METHOD_GAIN, nObjectNames::MIXER, ZONE_GAIN + mZone, true, false, remove);
}

void cANC::MakeLinks() {
  // There is no check for links that already stand; callers test mLinked or remove the old links
  // first.
  CreateMeteringAssignments(false);
  CreateRemoveGainElementAssignments(false);
  mLinked = true;
}

void cANC::RemoveLinks() {
  CreateMeteringAssignments(true);
  CreateRemoveGainElementAssignments(true);
  mLinked = false;
}

void cANC::ValidateSettings() {
  // This runs before the disabled flag is evaluated again. A point that does not fit clears the
  // enable flag, so the second half then makes no links.
  if (Enabled() && !mDisabled && !ValdiateAmbientMeteringPoint()) {
    if (mLinked) RemoveLinks();
    InformAll();
  }
  const bool disabled = ComputeDisabled();
  if (disabled == mDisabled) return;
  mDisabled = disabled;
  // While switched off only the disabled flag is updated; METHOD_ENABLE makes the links later.
  if (!Enabled()) return;
  if (mDisabled && mLinked) RemoveLinks();
  if (!mDisabled && !mLinked) MakeLinks();
}

// --- Gain

bool cANC::KeepGainInRange() {
  const UWORD before = mGain;
  // The maximum is applied last and therefore wins if the two limits cross. ProgramGapMeter limits
  // its target in the same order, so both agree.
  mGain = std::max(mGain, ReadStored<UWORD>(mMinimum));
  mGain = std::min(mGain, ReadStored<UWORD>(mMaximum));
  return mGain != before;
}

void cANC::ProgramGapMeter(GAIN level) {
  if (!Enabled()) return;
  // Programme is present: sampling ends and the full gap time starts again. A level equal to the
  // threshold still counts as a gap.
  if (ReadStored<SWORD>(mThreshold) < level) {
    if (mSampling) {
      mSampling = false;
      InformParameter(METHOD_SAMPLING);
    }
    mCountdown = mGapTime[0];
    return;
  }
  // With a gap time of 12, twelve quiet messages count down and the thirteenth is the first to
  // sample. A gap time of 0 samples at once.
  if (mCountdown != 0) {
    --mCountdown;
    return;
  }
  if (!mSampling) {
    mSampling = true;
    InformParameter(METHOD_SAMPLING);
  }
  // In 32 bits: an offset near the ends of its range must not wrap the target around.
  const int difference = std::max(std::min(int(mAmbient) - int(ReadStored<SWORD>(mOffset)), 32767), -32767);
  // The stored offset already contains the differential with its sign reversed: an ambient level
  // of -12000 and the default offset of -7168 give -4832.
  int target = GainToUWORD(GAIN(difference));
  target = std::max(target, int(ReadStored<UWORD>(mMinimum)));
  target = std::min(target, int(ReadStored<UWORD>(mMaximum)));
  // At the target no gain message is sent.
  if (mGain == target) return;
  const int step = ReadStored<SWORD>(mStep);
  const int gain = mGain;
  // The last step is cut short so the gain lands on the target without swinging around it: from
  // 22528 to 22600 with step 51 it goes to 22579, then 22600. The sums are in int, so they cannot
  // wrap at 65535.
  mGain = UWORD(gain < target ? std::min(gain + step, target) : std::max(gain - step, target));
  InformParameter(METHOD_GAIN);
}

// --- Messages

void cANC::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                           VX_NET_DATA_SCALE sourceMethod) {
  // The controlled gain is sent only while enabled.
  if (sourceMethod == METHOD_GAIN && !Enabled()) return;
  cProcessingBlock::UpdateNewObject(connectionId, handle, method, sourceMethod);
}

cParameterObject::eSetResult cANC::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                cVIDurMessage& message, eParameterOrigin) {
  switch (parameter.mMethod) {
    case METHOD_POINT_TYPE:
    case METHOD_POINT_CHANNEL: {
      const bool linked = mLinked;
      // Only the meter links are exchanged; the gain link stays and mLinked remains true
      // throughout.
      if (linked) CreateMeteringAssignments(true);
      if (parameter.mMethod == METHOD_POINT_TYPE)
        WriteStored<ULONG>(mType, value.Byte());
      else
        mChannel[0] = value.Byte();
      if (linked && Enabled() && !mDisabled) CreateMeteringAssignments(false);
      return PARAMETER_INFORM;
    }
    case METHOD_DIFFERENTIAL:
    case METHOD_GAP_THRESHOLD: {
      const int gain = UWORDToGain(value.Word());
      const bool differential = parameter.mMethod == METHOD_DIFFERENTIAL;
      // A differential of 2560 is stored as -7168 and a threshold of -12800 as -17408, which are
      // the defaults. A differential of 30000 would need -34608, is held at -32768 and reads back
      // as 28160.
      const int wanted = differential ? -OFFSET - gain : gain - OFFSET;
      WriteStored<SWORD>(differential ? mOffset : mThreshold, SWORD(Clamp16(wanted)));
      if (Clamp16(wanted) == wanted) return PARAMETER_INFORM;
      // Kept in range: every subscriber, the sender too, learns the value held.
      return InformHeldValue(parameter, message);
    }
    case METHOD_GAP_TIME:
      mGapTime[0] = GapTime(value.Word());
      return PARAMETER_INFORM;
    case METHOD_MINIMUM:
    case METHOD_MAXIMUM:
      WriteStored<UWORD>(parameter.mMethod == METHOD_MINIMUM ? mMinimum : mMaximum, value.Word());
      // New limits act on the gain at once, without waiting for the next programme gap.
      if (KeepGainInRange()) InformParameter(METHOD_GAIN);
      return PARAMETER_INFORM;
    case METHOD_RATE:
      // The division drops the remainder: a rate of 2560 becomes step 51 and reads back as 2550,
      // and rates below 50 become step 1.
      WriteStored<SWORD>(mStep, Step(UWORDToGain(value.Word()) / MESSAGES_PER_SECOND));
      return PARAMETER_INFORM;
    case METHOD_ENABLE:
      WriteStoredFlag(mEnable, value.Flag());
      // In a disabled zone the flag is only stored; ValidateSettings makes the links when the zone
      // comes into use.
      if (!mDisabled) {
        if (Enabled() && !mLinked) MakeLinks();
        if (!Enabled() && mLinked) RemoveLinks();
      }
      return PARAMETER_INFORM;
    case METHOD_GAP_METER:
      ProgramGapMeter(value.SignedWord());
      return PARAMETER_INFORM;
    case METHOD_AMBIENT_METER:
      // Only the first of the two levels is used for control. While switched off, both are
      // overwritten in the message itself with silence.
      if (Enabled()) {
        mAmbient = message.GetDataBufferSWORD(0);
      } else {
        message.SetDataBufferSWORD(NO_LEVEL, 0);
        message.SetDataBufferSWORD(NO_LEVEL, 2);
      }
      return PARAMETER_INFORM;
    default:
      return PARAMETER_HANDLED;
  }
}

bool cANC::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const sStatus s = GetState();
  switch (parameter.mMethod) {
    case METHOD_POINT_TYPE:
      nParameterValue::SetUBYTE(value, s.mType);
      return true;
    case METHOD_POINT_CHANNEL:
      nParameterValue::SetUBYTE(value, s.mChannel);
      return true;
    case METHOD_DIFFERENTIAL:
      // Undoes the stored form: 7168 - 4608 gives 2560 again.
      nParameterValue::SetUWORD(value, Word(-s.mOffset - OFFSET));
      return true;
    case METHOD_GAP_THRESHOLD:
      nParameterValue::SetUWORD(value, Word(s.mThreshold + OFFSET));
      return true;
    case METHOD_GAP_TIME:
      nParameterValue::SetUWORD(value, s.mGapTime);
      return true;
    case METHOD_MINIMUM:
      nParameterValue::SetUWORD(value, s.mMinimum);
      return true;
    case METHOD_MAXIMUM:
      nParameterValue::SetUWORD(value, s.mMaximum);
      return true;
    case METHOD_RATE:
      nParameterValue::SetUWORD(value, Word(s.mStep * MESSAGES_PER_SECOND));
      return true;
    case METHOD_ENABLE:
      nParameterValue::SetFlag(value, s.mEnable);
      return true;
    case METHOD_GAIN:
      // No gain is reported while switched off, matching UpdateNewObject.
      if (!s.mEnable) return false;
      nParameterValue::SetUWORD(value, mGain);
      return true;
    case METHOD_SAMPLING:
      nParameterValue::SetFlag(value, mSampling);
      return true;
    default:
      return false;
  }
}

// --- Status

void cANC::SetStatus(const cVIDurMessage& message) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, status)) return;
  // The order matters: old links go first, the new point is stored and checked, the gain is
  // limited, and only then are subscribers informed. The check may clear the enable flag, which
  // decides whether links are made at the end.
  if (mLinked) RemoveLinks();
  Store(status);
  ValdiateAmbientMeteringPoint();
  KeepGainInRange();
  InformAll();
  if (Enabled() && !mDisabled) MakeLinks();
}

void cANC::WriteStatus(cVIDurMessage& message) {
  sStatus status = GetState();
  cStatusCodec::Write(message, StatusLayout, status, STATUS_LENGTH);
}
