#include "MeteringRepeaterBase.h"

#include <cstring>
#include <string>

#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"

namespace {
const VX_NET_DATA_SCALE INPUT_1_BLOCK_STRIDE = 10;
const VX_NET_DATA_SCALE INPUT_2_BLOCK_STRIDE = 8;
const VX_NET_DATA_SCALE MIX_BLOCK_STRIDE = 20;
const VX_NET_DATA_SCALE MONITOR_BLOCK_LENGTH = 140;
const VX_NET_DATA_SCALE AEC_BLOCK_LENGTH = 96;
const VX_NET_DATA_SCALE MIXER_FADER_LEVEL = 28864;
const GAIN POST_FADER_FLOOR = -24576;  // -96 dB

const sMeteringData OFF_METER = {GAIN_OFF, GAIN_OFF, 0};

GAIN Larger(GAIN a, GAIN b) { return a > b ? a : b; }

GAIN ReadGain(const UBYTE* address) {
  GAIN value;
  memcpy(&value, address, sizeof(value));
  return value;
}
}  // namespace

cMeteringRepeaterBase::cMeteringRepeaterBase(const char* name, bool heapBallistics, const char* prefix, UBYTE inputs,
                                             UBYTE mixes)
    : cNetObject(name, NUMBER_OF_PARAMETERS),
      mInputs(inputs > MAX_CHANNELS ? UBYTE(MAX_CHANNELS) : inputs),
      mMixes(mixes > MAX_CHANNELS ? UBYTE(MAX_CHANNELS) : mixes),
      mLoudestAccumulator(GAIN_OFF),
      mAttack(mHeapBallistics),
      mDecay(mHeapBallistics + 2),
      mHold(mHeapBallistics + 4),
      mBallisticsOnHeap(heapBallistics) {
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

  mMeterMessage.mConnectionId = LOCAL_CONNECTION_ID;
  mMeterMessage.SetMinCapacity(4);
  mSummaryMessage.mConnectionId = LOCAL_CONNECTION_ID;
  mSummaryMessage.mMethod = ANALYSER_SUMMARY;
  mSummaryMessage.SetLength(SUMMARY_LENGTH);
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

void cMeteringRepeaterBase::SetBallisticsStorage(UBYTE* attack, UBYTE* decay, UBYTE* hold) {
  mAttack = attack;
  mDecay = decay;
  mHold = hold;
  mBallisticsOnHeap = false;
}

void cMeteringRepeaterBase::RampMeter(sMeteringData& meter, GAIN value) const {
  const GAIN attack = GetAttack();
  const GAIN decay = GetDecay();
  if (meter.mLevel < value) {
    if (attack == 32767) {
      meter.mLevel = value;
    } else {
      const int next = int(meter.mLevel) + attack;
      meter.mLevel = next < value ? GAIN(next) : value;
    }
  } else {
    if (decay == GAIN_OFF) {
      meter.mLevel = value;
    } else {
      const int next = int(meter.mLevel) + decay;
      meter.mLevel = next > value ? GAIN(next) : value;
    }
  }
  if (meter.mPeak >= value) {
    if (meter.mHoldCounter == 0) return;
    const UWORD was = meter.mHoldCounter--;
    if (was != 1) return;
  }
  meter.mPeak = value;
  meter.mHoldCounter = GetHold();
}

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
  const std::string mixer = std::string(prefix ? prefix : "") + "Mixer";
  for (int i = 0; i < mInputs; ++i)
    QueueParameterLink(mixer.c_str(), MIXER_FADER_LEVEL + VX_NET_DATA_SCALE(i), GetName(),
                       FADER_GAIN + VX_NET_DATA_SCALE(i), true);
}

void cMeteringRepeaterBase::CreateAssignments(const char* source, UBYTE remove, bool datagram) {
  static const VX_NET_DATA_SCALE LINKS[5][2] = {
      {4097, INPUT_BLOCK_1}, {4098, INPUT_BLOCK_2}, {4099, MIX_BLOCK}, {4103, MONITOR_BLOCK}, {4104, AEC_BLOCK}};
  for (const auto& link : LINKS) QueueParameterLink(source, link[0], GetName(), link[1], false, false, datagram, remove != 0);
}

// --- Sends

bool cMeteringRepeaterBase::Shedding() const {
  return SyscallGetNumberOfMessagesInBuffer() > LOAD_SHEDDING_THRESHOLD;
}

void cMeteringRepeaterBase::SendMeter(VX_NET_DATA_SCALE parameter, const sMeteringData& meter) {
  if (!Has(parameter)) return;
  mMeterMessage.SetLength(4);
  mMeterMessage.SetDataBufferSWORD(meter.mLevel, 0);
  mMeterMessage.SetDataBufferSWORD(meter.mPeak, 2);
  InformOwnValue(mMeterMessage, parameter);
}

void cMeteringRepeaterBase::SendSingle(VX_NET_DATA_SCALE parameter, GAIN value) {
  if (!Has(parameter)) return;
  mMeterMessage.SetLength(3);
  mMeterMessage.SetDataBufferSWORD(value, 0);
  mMeterMessage.SetDataBufferUBYTE(0, 2);
  InformOwnValue(mMeterMessage, parameter);
}

void cMeteringRepeaterBase::SendUWORD(VX_NET_DATA_SCALE parameter, UWORD value) {
  if (!Has(parameter)) return;
  mMeterMessage.SetLength(2);
  mMeterMessage.SetDataBufferUWORD(value, 0);
  InformOwnValue(mMeterMessage, parameter);
}

void cMeteringRepeaterBase::InformBallistics() {
  SendUWORD(ATTACK, GainToUWORD(GetAttack()));
  SendUWORD(DECAY, GainToUWORD(GetDecay()));
  SendUWORD(HOLD, GetHold());
}

void cMeteringRepeaterBase::PassOn(cVIDurMessage& message) { InformOtherObjects(message); }

bool cMeteringRepeaterBase::HasLength(const cVIDurMessage& message, VX_NET_DATA_SCALE needed) const {
  if (message.GetLength() >= needed) return true;
  ERR_TRACE("%s: message %u dropped, %u bytes where %u are needed", GetName(), unsigned(message.mMethod),
            unsigned(message.GetLength()), unsigned(needed));
  return false;
}

// --- Blocks

void cMeteringRepeaterBase::RepeatMeteringInputMetering1(cVIDurMessage& message) {
  if (!HasLength(message, INPUT_1_BLOCK_STRIDE * mInputs)) return;
  if (!Shedding()) {
    for (int i = 0; i < mInputs; ++i) {
      GAIN value[INPUT_1_VALUES];
      for (int v = 0; v < INPUT_1_VALUES; ++v)
        value[v] = message.GetDataBufferSWORD(INPUT_1_BLOCK_STRIDE * i + 2 * v);
      mLoudestAccumulator = Larger(Larger(mLoudestAccumulator, Larger(value[0], value[1])), Larger(value[3], value[4]));
      for (int v = 0; v < INPUT_1_VALUES; ++v) {
        RampMeter(mInput1[v][i], value[v]);
        SendMeter(INPUT_1_BASE + 64 * v + i, mInput1[v][i]);
      }
      GAIN postFader = GAIN_OFF;
      if (mFaderGain[i] != GAIN_OFF && value[4] != GAIN_OFF) {
        int sum = int(mFaderGain[i]) + value[4];
        if (sum > 32767) sum = 32767;
        if (sum >= POST_FADER_FLOOR) postFader = GAIN(sum);
      }
      RampMeter(mPostFader[i], postFader);
      SendMeter(POST_FADER + i, mPostFader[i]);
    }
  }
  PassOn(message);
}

void cMeteringRepeaterBase::RepeatMeteringInputMetering2(cVIDurMessage& message) {
  if (!HasLength(message, INPUT_2_BLOCK_STRIDE * mInputs)) return;
  if (!Shedding()) {
    for (int i = 0; i < mInputs; ++i) {
      const VX_NET_DATA_SCALE base = INPUT_2_BLOCK_STRIDE * i;
      for (int v = 0; v < INPUT_2_RAMPED; ++v) {
        const GAIN value = message.GetDataBufferSWORD(base + 2 * v);
        mLoudestAccumulator = Larger(mLoudestAccumulator, value);
        RampMeter(mInput2[v][i], value);
        SendMeter(INPUT_2_BASE + 64 * v + i, mInput2[v][i]);
      }
      SendSingle(INPUT_2_BASE + 128 + i, message.GetDataBufferSWORD(base + 4));
      SendSingle(INPUT_2_BASE + 192 + i, message.GetDataBufferSWORD(base + 6));
    }
  }
  PassOn(message);
}

void cMeteringRepeaterBase::RepeatMeteringMixMetering(cVIDurMessage& message) {
  if (!HasLength(message, MIX_BLOCK_STRIDE * mMixes)) return;
  if (!Shedding()) {
    for (int k = 0; k < mMixes; ++k) {
      const VX_NET_DATA_SCALE base = MIX_BLOCK_STRIDE * k;
      for (int v = 0; v < MIX_RAMPED; ++v) {
        const GAIN value = message.GetDataBufferSWORD(base + 2 * v);
        if (v < 7) mLoudestAccumulator = Larger(mLoudestAccumulator, value);
        RampMeter(mMix[v][k], value);
        // Value 8 sits after a gap of one block of 64 (5192..5255), where meter type 15
        // looks for it: it goes out there as well.
        if (v == 7) {
          SendMeter(MIX_VALUE_8 + k, mMix[v][k]);
          SendMeter(MIX_VALUE_8_ALSO + k, mMix[v][k]);
        } else {
          SendMeter(MIX_BASE + 64 * v + k, mMix[v][k]);
        }
      }
      SendSingle(MIX_SINGLE_BASE + k, message.GetDataBufferSWORD(base + 16));
      SendSingle(MIX_SINGLE_BASE + 64 + k, message.GetDataBufferSWORD(base + 18));
    }
  }
  PassOn(message);
  SendMeter(SILENCE, OFF_METER);
  if (Has(SILENCE_BYTE)) {
    mMeterMessage.SetLength(1);
    mMeterMessage.SetDataBufferUBYTE(0, 0);
    InformOwnValue(mMeterMessage, SILENCE_BYTE);
  }
  RampMeter(mLoudest, mLoudestAccumulator);
  SendMeter(LOUDEST, mLoudest);
  mLoudestAccumulator = GAIN_OFF;
}

void cMeteringRepeaterBase::RepeatMonitorMetering(cVIDurMessage& message) {
  if (!HasLength(message, MONITOR_BLOCK_LENGTH)) return;
  if (!Shedding()) {
    VX_NET_DATA_SCALE offset = 0;
    for (int u = 0; u < UTILITY_METERS; ++u, offset += 2) {
      RampMeter(mUtility[u], message.GetDataBufferSWORD(offset));
      SendMeter(UTILITY + u, mUtility[u]);
    }
    for (int c = 0; c < 2; ++c) {
      const VX_NET_DATA_SCALE first = c == 0 ? ANALYSER_1 : ANALYSER_2;
      for (int b = 0; b < ANALYSER_BANDS; ++b, offset += 2) {
        RampMeter(mAnalyser[c][b], message.GetDataBufferSWORD(offset));
        SendMeter(first + b, mAnalyser[c][b]);
      }
    }
    UBYTE loudestBand = 0;
    GAIN loudest = GAIN_OFF;
    for (int b = 0; b < ANALYSER_BANDS; ++b) {
      const GAIN level = Larger(mAnalyser[0][b].mLevel, mAnalyser[1][b].mLevel);
      mSummaryMessage.SetDataBufferSWORD(level, VX_NET_DATA_SCALE(2 * b));
      if (b == 0 || level > loudest) {
        loudest = level;
        loudestBand = UBYTE(b);
      }
    }
    if (Has(LOUDEST_BAND)) {
      mMeterMessage.SetLength(1);
      mMeterMessage.SetDataBufferUBYTE(loudestBand, 0);
      InformOwnValue(mMeterMessage, LOUDEST_BAND);
    }
    mSummaryMessage.SetDataBufferUBYTE(loudestBand, 2 * ANALYSER_BANDS);
    InformOwnValue(mSummaryMessage, ANALYSER_SUMMARY);
  }
  PassOn(message);
}

void cMeteringRepeaterBase::RepeatAECMetering(cVIDurMessage& message) {
  if (!HasLength(message, AEC_BLOCK_LENGTH)) return;
  if (!Shedding()) {
    for (int w = 0; w < AEC_METERS; ++w) {
      RampMeter(mAEC[w], message.GetDataBufferSWORD(VX_NET_DATA_SCALE(2 * w)));
      SendMeter(AEC_METER + w, mAEC[w]);
    }
  }
  PassOn(message);
}

void cMeteringRepeaterBase::ChannelSelectSwitchPressed(cVIDurMessage&) {}

// --- Messages

void cMeteringRepeaterBase::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  switch (method) {
    case INPUT_BLOCK_1:
      RepeatMeteringInputMetering1(message);
      return;
    case INPUT_BLOCK_2:
      RepeatMeteringInputMetering2(message);
      return;
    case MIX_BLOCK:
      RepeatMeteringMixMetering(message);
      return;
    case MONITOR_BLOCK:
      RepeatMonitorMetering(message);
      return;
    case AEC_BLOCK:
      RepeatAECMetering(message);
      return;
    case ATTACK:
    case DECAY:
    case HOLD:
      if (!HasLength(message, 2)) return;
      if (method == ATTACK) {
        SetAttack(UWORDToGain(message.GetDataBufferUWORD(0)));
      } else if (method == DECAY) {
        SetDecay(UWORDToGain(message.GetDataBufferUWORD(0)));
      } else {
        SetHold(message.GetDataBufferUWORD(0));
        MeterDisplayPeakReset();
      }
      PassOn(message);
      return;
    case PEAK_RESET:
      MeterDisplayPeakReset();
      PassOn(message);
      return;
    case M_ALL_SET_CURRENT_STORE:
      SetStatus(message);
      return;
    case M_ALL_GET_CURRENT_STORE:
      GetStatus(message);
      return;
    case M_ALL_COPY_DEFAULT_TO_CURRENT_STORE:
      LoadDefaults();
      return;
    default:
      break;
  }
  if (method >= FADER_GAIN && method < FADER_GAIN + MAX_CHANNELS) {
    if (!HasLength(message, 2)) return;
    mFaderGain[method - FADER_GAIN] = UWORDToGain(message.GetDataBufferUWORD(0));
    return;
  }
  cNetObject::EntrypointMessage(message);
}

void cMeteringRepeaterBase::SetStatus(const cVIDurMessage& message) {
  if (!HasLength(message, 1)) return;
  if (message.GetDataBufferUBYTE(0) != STATUS_VERSION) {
    ERR_TRACE("Surface Metering Repeater - Mismatch version numbers");
    return;
  }
  if (!HasLength(message, STATUS_LENGTH)) return;
  SetAttack(UWORDToGain(message.GetDataBufferUWORD(1)));
  SetDecay(UWORDToGain(message.GetDataBufferUWORD(3)));
  SetHold(message.GetDataBufferUWORD(5));
  MeterDisplayPeakReset();
  InformBallistics();
}

void cMeteringRepeaterBase::GetStatus(const cVIDurMessage& message) {
  cVIDurMessage reply(STATUS_LENGTH);
  reply.mConnectionId = message.mConnectionId;
  reply.mDestination = message.mSource;
  reply.mSource = mHandle;
  reply.mMethod = M_REPLY_OK;
  reply.SetDataBufferUBYTE(STATUS_VERSION, 0);
  reply.SetDataBufferUWORD(GainToUWORD(GetAttack()), 1);
  reply.SetDataBufferUWORD(GainToUWORD(GetDecay()), 3);
  reply.SetDataBufferUWORD(GetHold(), 5);
  SyscallSendMessage(reply);
}

void cMeteringRepeaterBase::LoadDefaults() {
  SetDefaultBallistics();
  MeterDisplayPeakReset();
  InformBallistics();
}

void cMeteringRepeaterBase::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                            VX_NET_DATA_SCALE sourceMethod) {
  UWORD value;
  switch (sourceMethod) {
    case ATTACK: value = GainToUWORD(GetAttack()); break;
    case DECAY: value = GainToUWORD(GetDecay()); break;
    case HOLD: value = GetHold(); break;
    default:
      cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
      return;
  }
  cVIDurMessage reply(2);
  reply.mConnectionId = connectionId;
  reply.mDestination = handle;
  reply.mSource = mHandle;
  reply.mMethod = method;
  reply.SetDataBufferUWORD(value, 0);
  SyscallSendMessage(reply);
}

// --- Inspection

sMeteringData* cMeteringRepeaterBase::MeterFor(VX_NET_DATA_SCALE p) {
  if (p >= INPUT_1_BASE && p < INPUT_1_BASE + 64 * INPUT_1_VALUES) return &mInput1[(p - INPUT_1_BASE) / 64][(p - INPUT_1_BASE) % 64];
  if (p >= INPUT_2_BASE && p < INPUT_2_BASE + 64 * INPUT_2_RAMPED) return &mInput2[(p - INPUT_2_BASE) / 64][(p - INPUT_2_BASE) % 64];
  if (p >= POST_FADER && p < POST_FADER + 64) return &mPostFader[p - POST_FADER];
  if (p >= MIX_BASE && p < MIX_BASE + 64 * 7) return &mMix[(p - MIX_BASE) / 64][(p - MIX_BASE) % 64];
  if (p >= MIX_VALUE_8 && p < MIX_VALUE_8 + 64) return &mMix[7][p - MIX_VALUE_8];
  if (p >= MIX_VALUE_8_ALSO && p < MIX_VALUE_8_ALSO + 64) return &mMix[7][p - MIX_VALUE_8_ALSO];
  if (p >= UTILITY && p < UTILITY + UTILITY_METERS) return &mUtility[p - UTILITY];
  if (p >= ANALYSER_1 && p < ANALYSER_1 + ANALYSER_BANDS) return &mAnalyser[0][p - ANALYSER_1];
  if (p >= ANALYSER_2 && p < ANALYSER_2 + ANALYSER_BANDS) return &mAnalyser[1][p - ANALYSER_2];
  if (p == LOUDEST) return &mLoudest;
  if (p >= AEC_METER && p < AEC_METER + AEC_METERS) return &mAEC[p - AEC_METER];
  return nullptr;
}

const sMeteringData* cMeteringRepeaterBase::GetMeter(VX_NET_DATA_SCALE parameter) const {
  return const_cast<cMeteringRepeaterBase*>(this)->MeterFor(parameter);
}
