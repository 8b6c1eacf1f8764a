/*
 * Keeps the settings of one feedback-suppressor channel and its 25 bands in reserved storage, and
 * keeps the card and the network subscribers in step with them. A network change is written to
 * storage first, then queued for the card through the controller. Reports from the card travel the
 * other way: they arrive on the tick thread, are posted as messages to the object itself, and are
 * then stored and informed without being queued again. The fixed-band count splits the bands:
 * those below it keep their settings, and those from it up are live. A soft control that clears
 * one channel is also defined here.
 */
#include "FBAChannel.h"

#include <cstdio>

#include "Channels/ObjectMessages.h"
#include "RegistryRouter.h"
#include "StatusCodec.h"
#include "Trace.h"

using nChannelObjects::ReadStored;
using nChannelObjects::WriteStored;

namespace {
const UBYTE SET = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
const int B = cFBANetObject::BANDS;

// Describes a run of count methods starting at base, one for each band.
sParameterRow Rows(VX_NET_DATA_SCALE base, VX_NET_DATA_SCALE count, VX_NET_DATA_SCALE payload,
                   eParameterDomain domain, UBYTE flags) {
  return sParameterRow{base, count, int(base), 0, 0, 0, payload, domain, flags};
}

// Rows with no flags cannot be set by message: auto changes through a status, the defaults or
// storage, and live follows from the fixed-band count. The reported rows are settable because the
// object posts the card's reports to itself, but they are not recallable.
const sParameterRow FBA_ROWS[] = {
    ParameterRow(cFBANetObject::METHOD_DETECT, 1, PARAMETER_BOOL, SET),
    ParameterRow(cFBANetObject::METHOD_CLEAR_ALL, 0, PARAMETER_BYTES, PARAMETER_SETTABLE),
    ParameterRow(cFBANetObject::METHOD_AUTO, 1, PARAMETER_BOOL, 0),
    ParameterRow(cFBANetObject::METHOD_RESPONSE, 2, PARAMETER_UWORD, SET),
    ParameterRow(cFBANetObject::METHOD_RECOVERY, 2, PARAMETER_UWORD, SET),
    ParameterRow(cFBANetObject::METHOD_BIAS_Q, 2, PARAMETER_UWORD, SET),
    ParameterRow(cFBANetObject::METHOD_BIAS_GAIN, 2, PARAMETER_UWORD, SET),
    ParameterRow(cFBANetObject::METHOD_FIXED_BANDS, 2, PARAMETER_UWORD, SET),
    Rows(cFBANetObject::METHOD_BAND_GAIN, B, 2, PARAMETER_UWORD, SET),
    Rows(cFBANetObject::METHOD_BAND_FREQUENCY, B, 2, PARAMETER_UWORD, SET),
    Rows(cFBANetObject::METHOD_BAND_Q, B, 2, PARAMETER_UWORD, SET),
    Rows(cFBANetObject::METHOD_BAND_LIVE, B, 1, PARAMETER_BOOL, 0),
    Rows(cFBANetObject::METHOD_BAND_ACTIVE, B, 1, PARAMETER_BOOL, SET),
    Rows(cFBANetObject::METHOD_REPORTED_GAIN, B, 2, PARAMETER_UWORD, PARAMETER_SETTABLE | PARAMETER_NO_SYNC),
    Rows(cFBANetObject::METHOD_REPORTED_FREQUENCY, B, 2, PARAMETER_UWORD, PARAMETER_SETTABLE | PARAMETER_NO_SYNC),
    Rows(cFBANetObject::METHOD_REPORTED_Q, B, 2, PARAMETER_UWORD, PARAMETER_SETTABLE | PARAMETER_NO_SYNC),
    Rows(cFBANetObject::METHOD_REPORTED_ACTIVE, B, 1, PARAMETER_BOOL, PARAMETER_SETTABLE | PARAMETER_NO_SYNC),
};
const cParameterTable FBA_TABLE(FBA_ROWS);

// Band storage: active, live, gain, frequency, Q.
const int BAND_BYTES = 8;

UWORD OffFrequency() { return FreqToUWORD(1000); }
UWORD OffQ() { return QToUWORD(116); }
}  // namespace

// Computed once at program start.
const UWORD FBA_Q_DEFAULT = QToUWORD(1);

cFBANetObject::cFBANetObject(cNonVolatileStorageManager& storage, cAECController& controller, UBYTE channel,
                             const char* name)
    : cAECCardChannel(name, PARAMETERS, FBA_TABLE, storage, controller, channel) {
  // These calls reserve 212 bytes: 12 for the channel's settings and 25 x 8 for the bands. They
  // come before StartFromStorage because the value methods read and write through these pointers.
  mDetect = Reserve(1);
  mAuto = Reserve(1);
  mResponse = Reserve(2);
  mRecovery = Reserve(2);
  mBiasQ = Reserve(2);
  mBiasGain = Reserve(2);
  mFixedBands = Reserve(2);
  for (int b = 0; b < BANDS; ++b) mBands[b] = Reserve(BAND_BYTES);
  StartFromStorage(false);
}

// --- Values

cFBANetObject::sBand cFBANetObject::GetBand(int band) const {
  // The index is not checked, so callers must pass 0 to 24.
  const UBYTE* at = mBands[band];
  return sBand{at[0] != 0, at[1] != 0, ReadStored<GAIN>(at + 2), ReadStored<UWORD>(at + 4), ReadStored<UWORD>(at + 6)};
}

// Changes storage only; the caller must inform subscribers and queue the card command.
void cFBANetObject::SetBand(int band, const sBand& value) {
  UBYTE* at = mBands[band];
  at[0] = value.mActive ? 1 : 0;
  at[1] = value.mLive ? 1 : 0;
  WriteStored<GAIN>(at + 2, value.mGain);
  WriteStored<UWORD>(at + 4, value.mFrequency);
  WriteStored<UWORD>(at + 6, value.mQ);
}

UWORD cFBANetObject::GetFixedBandCount() const { return ReadStored<UWORD>(mFixedBands); }

void cFBANetObject::SwitchBandOff(int band) {
  // Starts from the stored band so that the live flag survives, while gain, frequency and Q are
  // replaced by the off values.
  sBand value = GetBand(band);
  value.mActive = false;
  value.mGain = 0;
  value.mFrequency = OffFrequency();
  value.mQ = OffQ();
  SetBand(band, value);
}

// Switching on changes the active byte alone and keeps the band's gain, frequency and Q; switching
// off replaces them. Nothing is queued here, because the method also serves the card's own
// reports, which must not be sent back to it.
void cFBANetObject::SetBandActive(int band, bool active) {
  if (active) {
    mBands[band][0] = 1;
  } else {
    SwitchBandOff(band);
  }
  InformObjectsOfNewBandSettings(band);
}

void cFBANetObject::LoadDefaults() {
  mDetect[0] = 0;
  mAuto[0] = 0;
  WriteStored<UWORD>(mResponse, TimeToUWORD(0.03));
  WriteStored<UWORD>(mRecovery, TimeToUWORD(10));
  WriteStored<UWORD>(mBiasQ, DEFAULT_BIAS_Q);
  WriteStored<GAIN>(mBiasGain, 0);
  WriteStored<UWORD>(mFixedBands, DEFAULT_FIXED_BANDS);
  for (int b = 0; b < BANDS; ++b)
    SetBand(b, sBand{false, b >= DEFAULT_FIXED_BANDS, 0, DEFAULT_BAND_FREQUENCY, FBA_Q_DEFAULT});
  AddAllParametersToControllerQueue();
  InformObjectsOfNewSettings();
}

// Makes stored values consistent before they are used. Live flags are worked out again from the
// fixed count, and live bands lose their stored settings: with a count of 10, bands 0 to 9 keep
// theirs and 10 to 24 return to the defaults. A count of 25 or more leaves every band fixed.
void cFBANetObject::ApplyStoredState() {
  const UWORD fixed = GetFixedBandCount();
  for (int b = 0; b < BANDS; ++b) {
    if (b >= fixed) {
      SetBand(b, sBand{false, true, 0, DEFAULT_BAND_FREQUENCY, FBA_Q_DEFAULT});
    } else {
      mBands[b][1] = 0;
    }
  }
  AddAllParametersToControllerQueue();
  InformObjectsOfNewSettings();
}

// Reads the stored count, so the new count must be written first. Going from 12 to 10 makes bands
// 10 and 11 live; their gain, frequency, Q and active state stay as they are.
void cFBANetObject::UpdateBandLive() {
  const UWORD fixed = GetFixedBandCount();
  for (int b = 0; b < BANDS; ++b) {
    mBands[b][1] = b >= fixed ? 1 : 0;
    InformParameter(METHOD_BAND_LIVE + VX_NET_DATA_SCALE(b));
  }
}

// --- Card commands

void cFBANetObject::Queue(ULONG command, int band, UWORD w1, UWORD w2, UWORD w3, UWORD w4) {
  mController.AddFBACommandToQueue(sFBAHostMessage{command, mChannel, UBYTE(band), {w1, w2, w3, w4}});
}

void cFBANetObject::AddDetectorParametersToControllerQueue() {
  Queue(COMMAND_BIAS_Q, 0, ReadStored<UWORD>(mBiasQ));
  // The bias gain is sent as a gain code, unlike the band gains, which are sent as the stored GAIN
  // cast to a word.
  Queue(COMMAND_BIAS_GAIN, 0, GainToUWORD(ReadStored<GAIN>(mBiasGain)));
  Queue(COMMAND_RESPONSE, 0, ReadStored<UWORD>(mResponse));
  Queue(COMMAND_RECOVERY, 0, ReadStored<UWORD>(mRecovery));
  Queue(COMMAND_DETECT, 0, mDetect[0]);
  Queue(COMMAND_FIXED_BANDS, 0, GetFixedBandCount());
}

void cFBANetObject::AddBandParametersToControllerQueue(int band) {
  const sBand value = GetBand(band);
  // Carries the whole band in one message, where a change to a single value uses a command of its
  // own.
  Queue(COMMAND_BAND, band, value.mActive ? 1 : 0, UWORD(value.mGain), value.mFrequency, value.mQ);
}

// Queues 31 messages: 6 for the detector and 25 for the bands. At 11 messages per transfer that
// takes at least three turns of the channel's FPGA. Auto is not among them.
void cFBANetObject::AddAllParametersToControllerQueue() {
  AddDetectorParametersToControllerQueue();
  for (int b = 0; b < BANDS; ++b) AddBandParametersToControllerQueue(b);
}

// --- Informs

void cFBANetObject::InformObjectsOfNewDetectorSettings() {
  // METHOD_AUTO is not in this list, so SetStatus informs it separately.
  InformParameters({METHOD_DETECT, METHOD_RESPONSE, METHOD_RECOVERY, METHOD_BIAS_GAIN, METHOD_BIAS_Q,
                    METHOD_FIXED_BANDS});
}

void cFBANetObject::InformObjectsOfNewBandSettings(int band) {
  const VX_NET_DATA_SCALE b = VX_NET_DATA_SCALE(band);
  InformParameters({METHOD_BAND_LIVE + b, METHOD_BAND_ACTIVE + b, METHOD_BAND_GAIN + b, METHOD_BAND_FREQUENCY + b,
                    METHOD_BAND_Q + b});
}

void cFBANetObject::InformObjectsOfNewSettings() {
  InformObjectsOfNewDetectorSettings();
  for (int b = 0; b < BANDS; ++b) InformObjectsOfNewBandSettings(b);
}

// --- Card reports

void cFBANetObject::ProcessStatusMessage(UBYTE band, const sFBABand& report) {
  if (band >= BANDS) {
    ERR_TRACE("FBA Band index %d out-of-range", int(band));
    return;
  }
  // Without a router there is nowhere to post, and the report is dropped.
  if (!gRegistryRouter) return;
  const VX_NET_DATA_SCALE b = band;
  const struct {
    VX_NET_DATA_SCALE mMethod;
    UWORD mValue;
    VX_NET_DATA_SCALE mLength;
  } posts[] = {{METHOD_REPORTED_ACTIVE + b, UWORD(report.mFlags[0] ? 1 : 0), 1},
               {METHOD_REPORTED_GAIN + b, GainToUWORD(GAIN(report.mWords[0])), 2},
               {METHOD_REPORTED_FREQUENCY + b, report.mWords[1], 2},
               {METHOD_REPORTED_Q + b, report.mWords[2], 2}};
  for (const auto& post : posts) {
    cVIDurMessage message(post.mLength);
    if (post.mLength == 1)
      message.SetDataBufferUBYTE(UBYTE(post.mValue), 0);
    else
      message.SetDataBufferUWORD(post.mValue, 0);
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mDestination = GetHandle();
    message.mSource = GetHandle();
    message.mMethod = post.mMethod;
    gRegistryRouter->PostLocalMessage(message);
  }
}

// --- Messages

struct cFBANetObject::sStatus {
  struct sBandStatus {
    UWORD mGain = 0;  // gain code
    UWORD mFrequency = 0;
    UWORD mQ = 0;
    bool mLive = false;
    bool mActive = false;
  };
  UBYTE mDetect = 0;
  UBYTE mAuto = 0;
  UWORD mResponse = 0;
  UWORD mRecovery = 0;
  UWORD mBiasGain = 0;  // gain code
  UWORD mBiasQ = 0;
  UWORD mFixedBands = 0;
  sBandStatus mBands[BANDS];
};

// The order of these calls is the order on the wire, for reading and writing alike. It differs
// from storage, where bias Q precedes bias gain and a band begins with its flags, so the two
// cannot be copied as blocks.
void cFBANetObject::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Byte(status.mDetect);
  codec.Byte(status.mAuto);
  codec.Word(status.mResponse);
  codec.Word(status.mRecovery);
  codec.Word(status.mBiasGain);
  codec.Word(status.mBiasQ);
  codec.Word(status.mFixedBands);
  for (sStatus::sBandStatus& band : status.mBands) {
    codec.Word(band.mGain);
    codec.Word(band.mFrequency);
    codec.Word(band.mQ);
    codec.Flag(band.mLive);
    codec.Flag(band.mActive);
  }
}

void cFBANetObject::WriteStatus(cVIDurMessage& message) {
  sStatus status;
  status.mDetect = mDetect[0];
  status.mAuto = mAuto[0];
  status.mResponse = ReadStored<UWORD>(mResponse);
  status.mRecovery = ReadStored<UWORD>(mRecovery);
  status.mBiasGain = GainToUWORD(ReadStored<GAIN>(mBiasGain));
  status.mBiasQ = ReadStored<UWORD>(mBiasQ);
  status.mFixedBands = GetFixedBandCount();
  for (int b = 0; b < BANDS; ++b) {
    const sBand band = GetBand(b);
    status.mBands[b] = sStatus::sBandStatus{GainToUWORD(band.mGain), band.mFrequency, band.mQ, band.mLive,
                                            band.mActive};
  }
  cStatusCodec::Write(message, Layout, status, STATUS_LENGTH);
}

void cFBANetObject::SetStatus(const cVIDurMessage& message) {
  // The status has no version: only its length tells it.
  if (!HasStatusLength(message, STATUS_LENGTH)) return;
  sStatus status;
  // Both checks come before any change, so a refused status leaves the channel as it was.
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  // Queued ahead of the new values, so that the card receives them after the reset.
  Queue(COMMAND_RESET, 0, 0);
  // Any non-zero byte is stored as 1.
  mDetect[0] = status.mDetect != 0 ? 1 : 0;
  mAuto[0] = status.mAuto != 0 ? 1 : 0;
  WriteStored<UWORD>(mResponse, status.mResponse);
  WriteStored<UWORD>(mRecovery, status.mRecovery);
  WriteStored<GAIN>(mBiasGain, UWORDToGain(status.mBiasGain));
  WriteStored<UWORD>(mBiasQ, status.mBiasQ);
  WriteStored<UWORD>(mFixedBands, status.mFixedBands);
  InformObjectsOfNewDetectorSettings();
  InformParameter(METHOD_AUTO);
  // Taken from the count just stored, because it decides for each band below whether the status
  // settings are kept.
  const UWORD fixed = GetFixedBandCount();
  for (int b = 0; b < BANDS; ++b) {
    const sStatus::sBandStatus& band = status.mBands[b];
    // The live flag in the status is ignored and worked out from the count. With a count of 10,
    // band 12 becomes live whatever the message says.
    SetBand(b, sBand{band.mActive, b >= fixed, UWORDToGain(band.mGain), band.mFrequency, band.mQ});
    // Must follow SetBand: it replaces the settings from the status with the off values but keeps
    // the live flag just written.
    if (b >= fixed) SwitchBandOff(b);
    InformObjectsOfNewBandSettings(b);
    AddBandParametersToControllerQueue(b);
  }
  AddDetectorParametersToControllerQueue();
}

cParameterObject::eSetResult cFBANetObject::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                         cVIDurMessage&, eParameterOrigin) {
  // Kind gives the first method of a run and mFirst the position in it, which serves as the band
  // index.
  const int band = parameter.mFirst;
  switch (parameter.Kind()) {
    case METHOD_DETECT:
      mDetect[0] = value.Flag() ? 1 : 0;
      Queue(COMMAND_DETECT, 0, mDetect[0]);
      return PARAMETER_INFORM;
    case METHOD_CLEAR_ALL:
      // Storage is cleared band by band, but the card gets a single command for all of them.
      for (int b = 0; b < BANDS; ++b) {
        SwitchBandOff(b);
        InformObjectsOfNewBandSettings(b);
      }
      Queue(COMMAND_CLEAR_ALL, 0, 0);
      return PARAMETER_HANDLED;
    case METHOD_RESPONSE:
      WriteStored<UWORD>(mResponse, value.Word());
      Queue(COMMAND_RESPONSE, 0, value.Word());
      return PARAMETER_INFORM;
    case METHOD_RECOVERY:
      WriteStored<UWORD>(mRecovery, value.Word());
      Queue(COMMAND_RECOVERY, 0, value.Word());
      return PARAMETER_INFORM;
    case METHOD_BIAS_Q:
      WriteStored<UWORD>(mBiasQ, value.Word());
      Queue(COMMAND_BIAS_Q, 0, value.Word());
      return PARAMETER_INFORM;
    case METHOD_BIAS_GAIN:
      WriteStored<GAIN>(mBiasGain, UWORDToGain(value.Word()));
      // Sent from the stored value, so the card gets the gain as it was kept after conversion.
      Queue(COMMAND_BIAS_GAIN, 0, GainToUWORD(ReadStored<GAIN>(mBiasGain)));
      return PARAMETER_INFORM;
    case METHOD_FIXED_BANDS:
      WriteStored<UWORD>(mFixedBands, value.Word());
      Queue(COMMAND_FIXED_BANDS, 0, value.Word());
      // Must come after the write above, since it reads the count back from storage.
      UpdateBandLive();
      return PARAMETER_INFORM;
    case METHOD_BAND_GAIN: {
      const GAIN gain = UWORDToGain(value.Word());
      WriteStored<GAIN>(mBands[band] + 2, gain);
      // Sent as the GAIN itself, not as the gain code that arrived, matching
      // AddBandParametersToControllerQueue.
      Queue(COMMAND_BAND_GAIN, band, UWORD(gain));
      return PARAMETER_HANDLED;
    }
    case METHOD_BAND_FREQUENCY:
      WriteStored<UWORD>(mBands[band] + 4, value.Word());
      Queue(COMMAND_BAND_FREQUENCY, band, value.Word());
      return PARAMETER_HANDLED;
    case METHOD_BAND_Q:
      WriteStored<UWORD>(mBands[band] + 6, value.Word());
      Queue(COMMAND_BAND_Q, band, value.Word());
      return PARAMETER_HANDLED;
    case METHOD_BAND_ACTIVE:
      SetBandActive(band, value.Flag());
      // The flag is read back from storage after SetBandActive has written it. When it is 0, the
      // stored gain, frequency and Q have also gone to the off values.
      Queue(COMMAND_BAND_ACTIVE, band, mBands[band][0]);
      return PARAMETER_HANDLED;
    // The reported cases store and inform but queue nothing, or each report would return to the
    // card as a command. Subscribers are told through the ordinary band method, so a value found
    // by the card looks the same to them as one set by a user.
    case METHOD_REPORTED_GAIN:
      WriteStored<GAIN>(mBands[band] + 2, UWORDToGain(value.Word()));
      InformParameter(METHOD_BAND_GAIN + VX_NET_DATA_SCALE(band));
      return PARAMETER_HANDLED;
    case METHOD_REPORTED_FREQUENCY:
      WriteStored<UWORD>(mBands[band] + 4, value.Word());
      InformParameter(METHOD_BAND_FREQUENCY + VX_NET_DATA_SCALE(band));
      return PARAMETER_HANDLED;
    case METHOD_REPORTED_Q:
      WriteStored<UWORD>(mBands[band] + 6, value.Word());
      InformParameter(METHOD_BAND_Q + VX_NET_DATA_SCALE(band));
      return PARAMETER_HANDLED;
    case METHOD_REPORTED_ACTIVE:
      SetBandActive(band, value.Flag());
      return PARAMETER_HANDLED;
    default:
      return PARAMETER_HANDLED;
  }
}

bool cFBANetObject::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const int band = parameter.mFirst;
  switch (parameter.Kind()) {
    case METHOD_DETECT: nParameterValue::SetUBYTE(value, mDetect[0]); return true;
    case METHOD_AUTO: nParameterValue::SetUBYTE(value, mAuto[0]); return true;
    case METHOD_RESPONSE: nParameterValue::SetUWORD(value, ReadStored<UWORD>(mResponse)); return true;
    case METHOD_RECOVERY: nParameterValue::SetUWORD(value, ReadStored<UWORD>(mRecovery)); return true;
    case METHOD_BIAS_Q: nParameterValue::SetUWORD(value, ReadStored<UWORD>(mBiasQ)); return true;
    case METHOD_BIAS_GAIN: nParameterValue::SetUWORD(value, GainToUWORD(ReadStored<GAIN>(mBiasGain))); return true;
    case METHOD_FIXED_BANDS: nParameterValue::SetUWORD(value, GetFixedBandCount()); return true;
    case METHOD_BAND_GAIN: nParameterValue::SetUWORD(value, GainToUWORD(GetBand(band).mGain)); return true;
    case METHOD_BAND_FREQUENCY: nParameterValue::SetUWORD(value, GetBand(band).mFrequency); return true;
    case METHOD_BAND_Q: nParameterValue::SetUWORD(value, GetBand(band).mQ); return true;
    case METHOD_BAND_LIVE: nParameterValue::SetFlag(value, GetBand(band).mLive); return true;
    case METHOD_BAND_ACTIVE: nParameterValue::SetFlag(value, GetBand(band).mActive); return true;
    // The clear command and the reported methods have no value to read; what the card reports is
    // read through the ordinary band methods.
    default: return false;
  }
}

void cFBANetObject::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                    VX_NET_DATA_SCALE sourceMethod) {
  // The ranges depend on the numeric order of the methods: auto up to the fixed count must stay
  // contiguous, as must band gain up to the last band's active flag. A method added between them
  // would be accepted too.
  const bool synced = sourceMethod == METHOD_DETECT || (sourceMethod >= METHOD_AUTO && sourceMethod <= METHOD_FIXED_BANDS) ||
                      (sourceMethod >= METHOD_BAND_GAIN && sourceMethod < METHOD_BAND_ACTIVE + BANDS);
  if (!synced) {
    ERR_TRACE("UpdateNewObject -> No method %i", int(sourceMethod - PARAMETER_BASE));
    return;
  }
  cProcessingBlock::UpdateNewObject(connectionId, handle, method, sourceMethod);
}

// --- Soft reset

cResetFBASoftControl::cResetFBASoftControl(const char* name, bool isPress, int channel)
    : cSoftSwitchControl(name, 1, isPress, false), mChannel(channel) {
  char target[32];
  // The channel is counted from 0 but the name from 1, so channel 0 gives "FBA Channel 1". This
  // must match the name that cAECController builds.
  std::snprintf(target, sizeof(target), "FBA Channel %d", channel + 1);
  nSoftControlLinks::LinkSentParameter(*this, target, cFBANetObject::METHOD_CLEAR_ALL);
}

void cResetFBASoftControl::SwitchStateChanged(bool state) {
  // Only one of the two switch edges acts, the one equal to mIsPress. The empty payload matches
  // the zero length that FBA_ROWS gives METHOD_CLEAR_ALL.
  if (state == mIsPress) InformOwnBytes(OUTPUT, nullptr, 0);
}
