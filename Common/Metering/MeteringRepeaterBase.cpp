/*
 * Turns blocks of packed 16-bit levels into separately numbered meter messages, smoothing levels
 * with shared attack, decay and peak-hold settings. HandleMethod picks a block routine by method
 * number; the routine checks the payload, ramps and sends the meters, then calls
 * InformOtherObjects. The input and mix routines share mLoudestAccumulator, which the mix routine
 * sends and clears, so a mix block closes a cycle. Fader gains arrive through SetParameter, over
 * links queued at construction, and feed the post-fader meters. The ballistics are reached through
 * pointers, so a derived class can move them, and they make up the stored status.
 */
#include "MeteringRepeaterBase.h"

#include <cstring>
#include <string>

#include "StatusCodec.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "ObjectNames.h"

namespace {
// Strides are bytes per channel at two bytes a value: 10 is five values, 8 is four, 20 is ten. The
// monitor block holds 8 utility levels and twice 31 bands, so 70 values or 140 bytes; the
// echo-canceller block holds 48 values or 96 bytes. Change these together with the counts in the
// header.
const VX_NET_DATA_SCALE INPUT_1_BLOCK_STRIDE = 10;
const VX_NET_DATA_SCALE INPUT_2_BLOCK_STRIDE = 8;
const VX_NET_DATA_SCALE MIX_BLOCK_STRIDE = 20;
const VX_NET_DATA_SCALE MONITOR_BLOCK_LENGTH = 140;
const VX_NET_DATA_SCALE AEC_BLOCK_LENGTH = 96;
const VX_NET_DATA_SCALE MIXER_FADER_LEVEL = 28864;
// Gain codes run at 256 to the decibel. A post-fader sum below this floor becomes GAIN_OFF, while
// exactly -24576 still passes.
const GAIN POST_FADER_FLOOR = -24576;  // -96 dB

const sMeteringData OFF_METER = {GAIN_OFF, GAIN_OFF, 0};

GAIN Larger(GAIN a, GAIN b) { return a > b ? a : b; }

// Big-endian, as on the wire.
void PutSWORD(UBYTE* at, GAIN value) {
  // For example -384 is 0xFE80 and is stored as 0xFE, 0x80 whatever the byte order of the host.
  at[0] = UBYTE(UWORD(value) >> 8);
  at[1] = UBYTE(value);
}

using cRepeater = cMeteringRepeaterBase;
// Only the three ballistics carry the recallable flag; peak reset and the fader gains can be set
// but are not marked for recall.
const UBYTE RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
// The meters and the blocks are not parameters a client sets: they are the object's own.
const sParameterRow REPEATER_PARAMETERS[] = {
    ParameterRow(cRepeater::ATTACK, 2, PARAMETER_UWORD, RECALLABLE),
    ParameterRow(cRepeater::DECAY, 2, PARAMETER_UWORD, RECALLABLE),
    ParameterRow(cRepeater::HOLD, 2, PARAMETER_UWORD, RECALLABLE),
    ParameterRow(cRepeater::PEAK_RESET, 0, PARAMETER_BYTES, PARAMETER_SETTABLE),
    // The inputs' fader gains, from "Mixer".
    {cRepeater::FADER_GAIN, cRepeater::MAX_CHANNELS, cRepeater::FADER_GAIN, 0, 0, 0, 2, PARAMETER_UWORD,
     PARAMETER_SETTABLE},
};
const cParameterTable REPEATER_TABLE(REPEATER_PARAMETERS);

// Copies the bytes instead of casting the pointer, because SetBallisticsStorage may have supplied
// an odd address. The bytes are in host order, unlike those PutSWORD writes.
GAIN ReadGain(const UBYTE* address) {
  GAIN value;
  memcpy(&value, address, sizeof(value));
  return value;
}
}  // namespace

// Channel counts above 64 are cut to 64, the size of the meter arrays, so the block loops cannot
// index past them. The ballistics pointers start in the object's own six bytes and must be set
// before the defaults are written through them. The fader links are queued last since they depend
// on mInputs.
cMeteringRepeaterBase::cMeteringRepeaterBase(const char* name, bool heapBallistics, const char* prefix, UBYTE inputs,
                                             UBYTE mixes)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, REPEATER_TABLE),
      mInputs(inputs > MAX_CHANNELS ? UBYTE(MAX_CHANNELS) : inputs),
      mMixes(mixes > MAX_CHANNELS ? UBYTE(MAX_CHANNELS) : mixes),
      mLoudestAccumulator(GAIN_OFF),
      mAttack(mHeapBallistics),
      mDecay(mHeapBallistics + 2),
      mHold(mHeapBallistics + 4),
      mBallisticsOnHeap(heapBallistics) {
  // Covers the full arrays, not just the channels in use, so GetMeter on an unused channel finds
  // an off meter and not uninitialised memory.
  for (auto& array : mInput1)
    for (auto& meter : array) meter = OFF_METER;
  for (auto& meter : mPostFader) meter = OFF_METER;
  for (auto& array : mInput2)
    for (auto& meter : array) meter = OFF_METER;
  for (auto& array : mMix)
    for (auto& meter : array) meter = OFF_METER;
  for (auto& meter : mUtility) meter = OFF_METER;
  for (auto& array : mAnalyser)
    for (auto& meter : array) meter = OFF_METER;
  mLoudest = OFF_METER;
  for (auto& meter : mAEC) meter = OFF_METER;
  for (auto& gain : mFaderGain) gain = GAIN_OFF;
  // Defaults stand also when a derived class moves the values to storage of its own.
  SetDefaultBallistics();
  CreateAssignments(prefix);
}

// --- Ballistics

GAIN cMeteringRepeaterBase::GetAttack() const { return ReadGain(mAttack); }
GAIN cMeteringRepeaterBase::GetDecay() const { return ReadGain(mDecay); }
UWORD cMeteringRepeaterBase::GetHold() const {
  UWORD value;
  memcpy(&value, mHold, sizeof(value));
  return value;
}
void cMeteringRepeaterBase::SetAttack(GAIN value) { memcpy(mAttack, &value, sizeof(value)); }
void cMeteringRepeaterBase::SetDecay(GAIN value) { memcpy(mDecay, &value, sizeof(value)); }
void cMeteringRepeaterBase::SetHold(UWORD value) { memcpy(mHold, &value, sizeof(value)); }

void cMeteringRepeaterBase::SetDefaultBallistics() {
  SetAttack(DEFAULT_ATTACK);
  SetDecay(DEFAULT_DECAY);
  SetHold(DEFAULT_HOLD);
}

// Takes over the pointers only: the current values are not copied, so the new storage must already
// hold ballistics or be filled through the setters. It must stay valid as long as this object uses
// it.
void cMeteringRepeaterBase::SetBallisticsStorage(UBYTE* attack, UBYTE* decay, UBYTE* hold) {
  mAttack = attack;
  mDecay = decay;
  mHold = hold;
  mBallisticsOnHeap = false;
}

// Moves the level one step towards value and updates the peak. Steps are per call, not per unit of
// time, so the speed follows the rate of incoming blocks.
void cMeteringRepeaterBase::RampMeter(sMeteringData& meter, GAIN value) const {
  const GAIN attack = GetAttack();
  const GAIN decay = GetDecay();
  if (meter.mLevel < value) {
    // An attack of 32767 means jump straight to the value. Otherwise the sum is formed as int,
    // since two 16-bit gains could overflow, and stops at the value: from -12800 with attack 10240
    // towards 0 the level goes to -2560, then 0.
    if (attack == 32767) {
      meter.mLevel = value;
    } else {
      const int next = int(meter.mLevel) + attack;
      meter.mLevel = next < value ? GAIN(next) : value;
    }
  } else {
    // A decay of GAIN_OFF means drop at once. Otherwise decay is a negative step: from 0 towards
    // -1000 with -384 the level goes to -384, -768, then -1000.
    if (decay == GAIN_OFF) {
      meter.mLevel = value;
    } else {
      const int next = int(meter.mLevel) + decay;
      meter.mLevel = next > value ? GAIN(next) : value;
    }
  }
  // The peak is compared with the raw value, not the ramped level, so a short burst shows in full
  // even when the attack is slow.
  if (meter.mPeak >= value) {
    // A zero counter freezes the peak until a higher value or a reset, which is how a hold of 0
    // behaves. With a hold of 25, the peak survives 24 updates that do not exceed it; the 25th
    // finds the counter at 1, takes its own value as the new peak and loads the hold again.
    if (meter.mHoldCounter == 0) return;
    const UWORD was = meter.mHoldCounter--;
    if (was != 1) return;
  }
  meter.mPeak = value;
  meter.mHoldCounter = GetHold();
}

// Leaves the levels alone. With the peak off and the counter at zero, the next value above
// GAIN_OFF becomes the peak at once.
void cMeteringRepeaterBase::MeterDisplayPeakReset() {
  auto reset = [](sMeteringData& meter) {
    meter.mPeak = GAIN_OFF;
    meter.mHoldCounter = 0;
  };
  for (auto& array : mInput1)
    for (auto& meter : array) reset(meter);
  for (auto& meter : mPostFader) reset(meter);
  for (auto& array : mInput2)
    for (auto& meter : array) reset(meter);
  for (auto& array : mMix)
    for (auto& meter : array) reset(meter);
  reset(mLoudest);
  for (auto& meter : mUtility) reset(meter);
}

// --- Links

void cMeteringRepeaterBase::CreateAssignments(const char* prefix) {
  // A null prefix counts as an empty one. Input 3, for example, links mixer parameter 28867 to
  // 5594 here.
  const std::string mixer = std::string(prefix ? prefix : "") + nObjectNames::MIXER;
  for (int i = 0; i < mInputs; ++i)
    QueueParameterLink(mixer.c_str(), MIXER_FADER_LEVEL + VX_NET_DATA_SCALE(i), GetName(),
                       FADER_GAIN + VX_NET_DATA_SCALE(i), true);
}

void cMeteringRepeaterBase::CreateAssignments(const char* source, UBYTE remove, bool datagram) {
  // Each pair is the source's parameter and the one it arrives on here, which is one lower: 4097
  // arrives as 4096. HandleMethod switches on the second number.
  static const VX_NET_DATA_SCALE LINKS[5][2] = {
      {4097, INPUT_BLOCK_1}, {4098, INPUT_BLOCK_2}, {4099, MIX_BLOCK}, {4103, MONITOR_BLOCK}, {4104, AEC_BLOCK}};
  for (const auto& link : LINKS) QueueParameterLink(source, link[0], GetName(), link[1], false, false, datagram, remove != 0);
}

// --- Sends

bool cMeteringRepeaterBase::Shedding() const {
  return SyscallGetNumberOfMessagesInBuffer() > LOAD_SHEDDING_THRESHOLD;
}

// Always four bytes; the hold counter stays internal.
void cMeteringRepeaterBase::InformMeter(VX_NET_DATA_SCALE parameter, const sMeteringData& meter) {
  UBYTE bytes[4];
  PutSWORD(bytes, meter.mLevel);
  PutSWORD(bytes + 2, meter.mPeak);
  InformOwnBytes(parameter, bytes, 4);
}

void cMeteringRepeaterBase::InformSingle(VX_NET_DATA_SCALE parameter, GAIN value) {
  UBYTE bytes[3] = {0, 0, 0};
  PutSWORD(bytes, value);
  InformOwnBytes(parameter, bytes, 3);
}

void cMeteringRepeaterBase::InformBallistics() {
  InformParameter(ATTACK);
  InformParameter(DECAY);
  InformParameter(HOLD);
}

// --- Blocks

void cMeteringRepeaterBase::RepeatMeteringInputMetering1(cVIDurMessage& message) {
  // A block that fails this check is dropped whole: no meter moves and InformOtherObjects is not
  // called.
  if (!HasPayload(message, INPUT_1_BLOCK_STRIDE * mInputs)) return;
  // While shedding, the meters are neither ramped nor sent and keep their last state, but
  // InformOtherObjects still runs for the block.
  if (!Shedding()) {
    for (int i = 0; i < mInputs; ++i) {
      GAIN value[INPUT_1_VALUES];
      for (int v = 0; v < INPUT_1_VALUES; ++v)
        value[v] = message.GetDataBufferSWORD(INPUT_1_BLOCK_STRIDE * i + 2 * v);
      // The third value is ramped and sent like the others but does not count towards the loudest
      // meter. Raw values are gathered here; the ramp is applied once, when the mix block arrives.
      mLoudestAccumulator = Larger(Larger(mLoudestAccumulator, Larger(value[0], value[1])), Larger(value[3], value[4]));
      for (int v = 0; v < INPUT_1_VALUES; ++v) {
        RampMeter(mInput1[v][i], value[v]);
        InformMeter(INPUT_1_BASE + 64 * v + i, mInput1[v][i]);
      }
      // Gains are logarithmic, so fader and level add: -2560 (-10 dB) and -5120 (-20 dB) give
      // -7680 (-30 dB). If either is off the result is off, since adding to the off code would
      // give a meaningless level. The int sum is capped at 32767 before it is narrowed.
      GAIN postFader = GAIN_OFF;
      if (mFaderGain[i] != GAIN_OFF && value[4] != GAIN_OFF) {
        int sum = int(mFaderGain[i]) + value[4];
        if (sum > 32767) sum = 32767;
        if (sum >= POST_FADER_FLOOR) postFader = GAIN(sum);
      }
      RampMeter(mPostFader[i], postFader);
      InformMeter(POST_FADER + i, mPostFader[i]);
    }
  }
  InformOtherObjects(message);
}

void cMeteringRepeaterBase::RepeatMeteringInputMetering2(cVIDurMessage& message) {
  if (!HasPayload(message, INPUT_2_BLOCK_STRIDE * mInputs)) return;
  if (!Shedding()) {
    for (int i = 0; i < mInputs; ++i) {
      // Input 3 starts at byte 24: the values at 24 and 26 are ramped and go to 4427 and 4491,
      // those at 28 and 30 go out unramped on 4555 and 4619.
      const VX_NET_DATA_SCALE base = INPUT_2_BLOCK_STRIDE * i;
      for (int v = 0; v < INPUT_2_RAMPED; ++v) {
        const GAIN value = message.GetDataBufferSWORD(base + 2 * v);
        mLoudestAccumulator = Larger(mLoudestAccumulator, value);
        RampMeter(mInput2[v][i], value);
        InformMeter(INPUT_2_BASE + 64 * v + i, mInput2[v][i]);
      }
      InformSingle(INPUT_2_BASE + 128 + i, message.GetDataBufferSWORD(base + 4));
      InformSingle(INPUT_2_BASE + 192 + i, message.GetDataBufferSWORD(base + 6));
    }
  }
  InformOtherObjects(message);
}

void cMeteringRepeaterBase::RepeatMeteringMixMetering(cVIDurMessage& message) {
  if (!HasPayload(message, MIX_BLOCK_STRIDE * mMixes)) return;
  if (!Shedding()) {
    for (int k = 0; k < mMixes; ++k) {
      const VX_NET_DATA_SCALE base = MIX_BLOCK_STRIDE * k;
      for (int v = 0; v < MIX_RAMPED; ++v) {
        const GAIN value = message.GetDataBufferSWORD(base + 2 * v);
        // The eighth value and the two single ones are left out of the loudest meter.
        if (v < 7) mLoudestAccumulator = Larger(mLoudestAccumulator, value);
        RampMeter(mMix[v][k], value);
        // Value 8 sits after a gap of one block of 64 (5192..5255), where meter type 15
        // looks for it: it goes out there as well.
        if (v == 7) {
          InformMeter(MIX_VALUE_8 + k, mMix[v][k]);
          InformMeter(MIX_VALUE_8_ALSO + k, mMix[v][k]);
        } else {
          InformMeter(MIX_BASE + 64 * v + k, mMix[v][k]);
        }
      }
      InformSingle(MIX_SINGLE_BASE + k, message.GetDataBufferSWORD(base + 16));
      InformSingle(MIX_SINGLE_BASE + 64 + k, message.GetDataBufferSWORD(base + 18));
    }
  }
  InformOtherObjects(message);
  // From here on the sends happen even while shedding, so once per accepted mix block.
  InformMeter(SILENCE, OFF_METER);
  InformOwnUBYTE(SILENCE_BYTE, 0);
  // Closes the cycle. Clearing must follow the ramp, or the gathered maximum would be lost;
  // without clearing, the meter could never fall. If the cycle's blocks were all shed, the
  // accumulator is still off and the meter decays.
  RampMeter(mLoudest, mLoudestAccumulator);
  InformMeter(LOUDEST, mLoudest);
  mLoudestAccumulator = GAIN_OFF;
}

void cMeteringRepeaterBase::RepeatMonitorMetering(cVIDurMessage& message) {
  if (!HasPayload(message, MONITOR_BLOCK_LENGTH)) return;
  if (!Shedding()) {
    // One running offset walks the block: utility levels in bytes 0 to 15, the first analyser
    // channel in 16 to 77, the second in 78 to 139.
    VX_NET_DATA_SCALE offset = 0;
    for (int u = 0; u < UTILITY_METERS; ++u, offset += 2) {
      RampMeter(mUtility[u], message.GetDataBufferSWORD(offset));
      InformMeter(UTILITY + u, mUtility[u]);
    }
    for (int c = 0; c < 2; ++c) {
      const VX_NET_DATA_SCALE first = c == 0 ? ANALYSER_1 : ANALYSER_2;
      for (int b = 0; b < ANALYSER_BANDS; ++b, offset += 2) {
        RampMeter(mAnalyser[c][b], message.GetDataBufferSWORD(offset));
        InformMeter(first + b, mAnalyser[c][b]);
      }
    }
    UBYTE summary[SUMMARY_LENGTH];
    UBYTE loudestBand = 0;
    GAIN loudest = GAIN_OFF;
    for (int b = 0; b < ANALYSER_BANDS; ++b) {
      // Uses the ramped levels, so the summary agrees with the band meters just sent.
      const GAIN level = Larger(mAnalyser[0][b].mLevel, mAnalyser[1][b].mLevel);
      PutSWORD(summary + 2 * b, level);
      // Band 0 is taken unconditionally so there is a valid answer when all bands are off. The
      // strict comparison gives a tie to the lower band.
      if (b == 0 || level > loudest) {
        loudest = level;
        loudestBand = UBYTE(b);
      }
    }
    InformOwnUBYTE(LOUDEST_BAND, loudestBand);
    summary[2 * ANALYSER_BANDS] = loudestBand;
    InformOwnBytes(ANALYSER_SUMMARY, summary, SUMMARY_LENGTH);
  }
  InformOtherObjects(message);
}

void cMeteringRepeaterBase::RepeatAECMetering(cVIDurMessage& message) {
  if (!HasPayload(message, AEC_BLOCK_LENGTH)) return;
  if (!Shedding()) {
    for (int w = 0; w < AEC_METERS; ++w) {
      RampMeter(mAEC[w], message.GetDataBufferSWORD(VX_NET_DATA_SCALE(2 * w)));
      InformMeter(AEC_METER + w, mAEC[w]);
    }
  }
  InformOtherObjects(message);
}

// Does nothing here; it is virtual, so a derived class can act on it.
void cMeteringRepeaterBase::ChannelSelectSwitchPressed(cVIDurMessage&) {}

// --- Messages

bool cMeteringRepeaterBase::HandleMethod(cVIDurMessage& message) {
  // False tells the caller that the method is not one of the five blocks.
  switch (message.mMethod) {
    case INPUT_BLOCK_1:
      RepeatMeteringInputMetering1(message);
      return true;
    case INPUT_BLOCK_2:
      RepeatMeteringInputMetering2(message);
      return true;
    case MIX_BLOCK:
      RepeatMeteringMixMetering(message);
      return true;
    case MONITOR_BLOCK:
      RepeatMonitorMetering(message);
      return true;
    case AEC_BLOCK:
      RepeatAECMetering(message);
      return true;
    default:
      return false;
  }
}

cParameterObject::eSetResult cMeteringRepeaterBase::SetParameter(const sParameter& parameter,
                                                                 const sParameterValue& value, cVIDurMessage&,
                                                                 eParameterOrigin) {
  switch (parameter.Kind()) {
    case ATTACK:
      SetAttack(UWORDToGain(value.Word()));
      break;
    case DECAY:
      SetDecay(UWORDToGain(value.Word()));
      break;
    case HOLD:
      SetHold(value.Word());
      // Counters loaded with the old hold would otherwise run on, and peaks frozen by a hold of 0
      // would stay frozen under the new one.
      MeterDisplayPeakReset();
      break;
    case PEAK_RESET:
      MeterDisplayPeakReset();
      break;
    case FADER_GAIN:
      // Stored without telling anyone, unlike the cases that return PARAMETER_INFORM; the gain
      // takes effect with the next first input block.
      mFaderGain[parameter.mFirst] = UWORDToGain(value.Word());
      return PARAMETER_HANDLED;
  }
  return PARAMETER_INFORM;
}

// Only the ballistics can be read back; peak reset and the fader gains return false.
bool cMeteringRepeaterBase::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case ATTACK:
      nParameterValue::SetUWORD(value, GainToUWORD(GetAttack()));
      return true;
    case DECAY:
      nParameterValue::SetUWORD(value, GainToUWORD(GetDecay()));
      return true;
    case HOLD:
      nParameterValue::SetUWORD(value, GetHold());
      return true;
  }
  return false;
}

// One version byte and three words make the 7 bytes of STATUS_LENGTH.
struct cMeteringRepeaterBase::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  UWORD mAttack = 0;  // gain codes
  UWORD mDecay = 0;
  UWORD mHold = 0;
};

// Used for both reading and replying, so the field order cannot differ between the two. A new
// field needs a new version and length.
void cMeteringRepeaterBase::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Surface Metering Repeater - Mismatch version numbers");
  codec.Word(status.mAttack);
  codec.Word(status.mDecay);
  codec.Word(status.mHold);
}

void cMeteringRepeaterBase::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  // A status that cannot be read leaves the ballistics and peaks as they were.
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  SetAttack(UWORDToGain(status.mAttack));
  SetDecay(UWORDToGain(status.mDecay));
  SetHold(status.mHold);
  MeterDisplayPeakReset();
  InformBallistics();
}

void cMeteringRepeaterBase::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mAttack = GainToUWORD(GetAttack());
  status.mDecay = GainToUWORD(GetDecay());
  status.mHold = GetHold();
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}

void cMeteringRepeaterBase::LoadDefaults() {
  SetDefaultBallistics();
  MeterDisplayPeakReset();
  InformBallistics();
}

// --- Inspection

sMeteringData* cMeteringRepeaterBase::MeterFor(VX_NET_DATA_SCALE p) {
  // Reverses the numbering used when sending: 4170 is 66 past the base, so value index 1 of input
  // 2. The ranges stop before the single values, which keep no meter state and give null.
  if (p >= INPUT_1_BASE && p < INPUT_1_BASE + 64 * INPUT_1_VALUES) return &mInput1[(p - INPUT_1_BASE) / 64][(p - INPUT_1_BASE) % 64];
  if (p >= INPUT_2_BASE && p < INPUT_2_BASE + 64 * INPUT_2_RAMPED) return &mInput2[(p - INPUT_2_BASE) / 64][(p - INPUT_2_BASE) % 64];
  if (p >= POST_FADER && p < POST_FADER + 64) return &mPostFader[p - POST_FADER];
  if (p >= MIX_BASE && p < MIX_BASE + 64 * 7) return &mMix[(p - MIX_BASE) / 64][(p - MIX_BASE) % 64];
  // Both numbers of mix value 8 lead to the same meter.
  if (p >= MIX_VALUE_8 && p < MIX_VALUE_8 + 64) return &mMix[7][p - MIX_VALUE_8];
  if (p >= MIX_VALUE_8_ALSO && p < MIX_VALUE_8_ALSO + 64) return &mMix[7][p - MIX_VALUE_8_ALSO];
  if (p >= UTILITY && p < UTILITY + UTILITY_METERS) return &mUtility[p - UTILITY];
  if (p >= ANALYSER_1 && p < ANALYSER_1 + ANALYSER_BANDS) return &mAnalyser[0][p - ANALYSER_1];
  if (p >= ANALYSER_2 && p < ANALYSER_2 + ANALYSER_BANDS) return &mAnalyser[1][p - ANALYSER_2];
  if (p == LOUDEST) return &mLoudest;
  if (p >= AEC_METER && p < AEC_METER + AEC_METERS) return &mAEC[p - AEC_METER];
  return nullptr;
}

// The cast only lets the lookup be shared; MeterFor changes nothing and the result is const again.
const sMeteringData* cMeteringRepeaterBase::GetMeter(VX_NET_DATA_SCALE parameter) const {
  return const_cast<cMeteringRepeaterBase*>(this)->MeterFor(parameter);
}
