/*
 * Keeps the settings of an echo-canceller channel in stored bytes and passes changes on to the
 * card's controller. One table drives it all: a value arrives in wire form, StoreWire converts it
 * to its stored form, and HostValue turns that into the number queued for the card. Status
 * messages take the same path for all parameters at once. The ganging object keeps no settings; it
 * picks far-end sources out of the channel mapper's list and gives them to the same controller
 * type.
 */
#include "AECChannel.h"

#include "Conversions.h"
#include "ChannelMapper/ChannelMap.h"
#include "Channels/ObjectMessages.h"
#include "StatusCodec.h"
#include "Trace.h"
#include "ObjectNames.h"

using nChannelObjects::ReadStored;
using nChannelObjects::WriteStored;

namespace {
enum eKind : UBYTE { KIND_BOOL, KIND_GAIN, KIND_WORD };

struct sAECParameter {
  eKind mKind;
  eHostCommand mCommand;  // HOST_NONE: never sent
  SLONG mDefault;         // 0/1, gain in 1/256 dB or the word
};

// Gains are stored as signed 16-bit values, so DB(-128) is the lowest that fits; DB(-9) is -2304.
constexpr SLONG DB(int db) { return db * 256; }

// The row order must match eParameter, because the index also sets the method number, the place in
// the status and the place in storage. Row 7, for example, is COMFORT_NOISE_LEVEL: method 4103,
// default -70 * 256 = -17920. Rows with HOST_NONE are stored and reported but not queued.
const sAECParameter AEC_PARAMETERS[cAECNetObject::PARAMETERS] = {
    {KIND_BOOL, HOST_AGC, 0},
    {KIND_GAIN, HOST_FAR_END_TRIM, DB(0)},
    {KIND_WORD, HOST_TUNING_2, 20},
    {KIND_WORD, HOST_TUNING_3, 500},
    {KIND_WORD, HOST_ADAPTIVE_FILTER_LEVEL, 6},
    {KIND_WORD, HOST_TUNING_5, 40},
    {KIND_WORD, HOST_TUNING_6, 10},
    {KIND_GAIN, HOST_COMFORT_NOISE_LEVEL, DB(-70)},
    {KIND_BOOL, HOST_ADAPTIVE_FILTER_ON, 1},
    {KIND_BOOL, HOST_GATE_ON, 1},
    {KIND_BOOL, HOST_SWITCH_10, 0},
    {KIND_GAIN, HOST_GAIN_11, DB(-9)},
    {KIND_BOOL, HOST_SWITCH_12, 0},
    {KIND_GAIN, HOST_GAIN_13, DB(-60)},
    {KIND_GAIN, HOST_GAIN_14, DB(-30)},
    {KIND_GAIN, HOST_GAIN_15, DB(-6)},
    {KIND_BOOL, HOST_SWITCH_16, 1},
    {KIND_BOOL, HOST_NLP_ON, 1},
    {KIND_WORD, HOST_NLP_LEVEL, 4},
    {KIND_BOOL, HOST_NOISE_REDUCTION_ON, 0},
    {KIND_WORD, HOST_NOISE_REDUCTION_LEVEL, 4},
    {KIND_WORD, HOST_TUNING_21, 8},
    {KIND_WORD, HOST_TUNING_22, 0},
    {KIND_WORD, HOST_NONE, 0},
    {KIND_WORD, HOST_NONE, 100},
    {KIND_WORD, HOST_TUNING_25, 5},
};

const UBYTE AEC_FLAGS = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;

struct sAECRows {
  sParameterRow mRows[cAECNetObject::PARAMETERS];
  sAECRows() {
    for (int p = 0; p < cAECNetObject::PARAMETERS; ++p) {
      const bool flag = AEC_PARAMETERS[p].mKind == KIND_BOOL;
      mRows[p] = ParameterRow(cAECNetObject::METHOD_FIRST + VX_NET_DATA_SCALE(p), flag ? 1 : 2,
                              flag ? PARAMETER_BOOL : PARAMETER_UWORD, AEC_FLAGS);
    }
  }
};
// Must stay above AEC_TABLE: statics in one source file are built in order of definition, and the
// table is made from these rows.
const sAECRows AEC_ROWS;
const cParameterTable AEC_TABLE(AEC_ROWS.mRows, cAECNetObject::PARAMETERS);
}  // namespace

bool cAECNetObject::IsBool(int parameter) { return AEC_PARAMETERS[parameter].mKind == KIND_BOOL; }
bool cAECNetObject::IsGain(int parameter) { return AEC_PARAMETERS[parameter].mKind == KIND_GAIN; }
eHostCommand cAECNetObject::HostCommand(int parameter) { return AEC_PARAMETERS[parameter].mCommand; }

// One layout serves both reading and writing, so the two cannot drift apart. A flag passes through
// a byte and is copied back for the reading case. The length is 1 version byte + 8 flags + 18
// words of 2 bytes = 45.
void cAECNetObject::StatusLayout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Mismatched version numbers");
  for (int p = 0; p < PARAMETERS; ++p) {
    if (IsBool(p)) {
      UBYTE flag = UBYTE(status.mValues[p]);
      codec.Byte(flag);
      status.mValues[p] = flag;
    } else {
      codec.Word(status.mValues[p]);
    }
  }
}

cAECNetObject::cAECNetObject(const char* name, UBYTE channel, cAECController& controller,
                             cNonVolatileStorageManager& storage)
    : cAECCardChannel(name, PARAMETERS, AEC_TABLE, storage, controller, channel) {
  // Reserving in index order fixes the storage layout. All pointers must be set before
  // StartFromStorage, and the commands are queued after it so that they carry the values it
  // leaves.
  for (int p = 0; p < PARAMETERS; ++p) mValues[p] = Reserve(IsBool(p) ? 1 : 2);
  StartFromStorage(false);
  AddAllParametersToControllerQueue();
  InformObjectsOfNewSettings();
}

// --- Values

void cAECNetObject::StoreWire(int parameter, UWORD wire) {
  // Gain codes are converted to signed 1/256 dB here; WireValue does the reverse.
  switch (AEC_PARAMETERS[parameter].mKind) {
    case KIND_BOOL:
      mValues[parameter][0] = BoolToUBYTE(UBYTEToBool(UBYTE(wire)));
      break;
    case KIND_GAIN:
      WriteStored<SWORD>(mValues[parameter], UWORDToGain(wire));
      break;
    case KIND_WORD:
      WriteStored<UWORD>(mValues[parameter], wire);
      break;
  }
}

UWORD cAECNetObject::WireValue(int parameter) const {
  switch (AEC_PARAMETERS[parameter].mKind) {
    case KIND_BOOL: return mValues[parameter][0];
    case KIND_GAIN: return GainToUWORD(ReadStored<SWORD>(mValues[parameter]));
    case KIND_WORD: break;
  }
  return ReadStored<UWORD>(mValues[parameter]);
}

// A gain keeps its sign when widened: -9 dB, stored as -2304, becomes 0xFFFFF700 as a 32-bit word.
ULONG cAECNetObject::HostValue(int parameter) const {
  switch (AEC_PARAMETERS[parameter].mKind) {
    case KIND_BOOL: return mValues[parameter][0];
    case KIND_GAIN: return ULONG(SLONG(ReadStored<SWORD>(mValues[parameter])));
    case KIND_WORD: break;
  }
  return ReadStored<UWORD>(mValues[parameter]);
}

// Changes only the stored bytes; nothing is queued for the card or reported here.
void cAECNetObject::LoadDefaults() {
  for (int p = 0; p < PARAMETERS; ++p) {
    const SLONG value = AEC_PARAMETERS[p].mDefault;
    if (IsBool(p))
      mValues[p][0] = UBYTE(value);
    else if (IsGain(p))
      WriteStored<SWORD>(mValues[p], SWORD(value));
    else
      WriteStored<UWORD>(mValues[p], UWORD(value));
  }
}

// Does nothing, as the constructor and SetStatus queue the host commands themselves.
void cAECNetObject::ApplyStoredState() {}

void cAECNetObject::AddAllParametersToControllerQueue() {
  for (int p = 0; p < PARAMETERS; ++p)
    if (HostCommand(p) != HOST_NONE) mController.AddAECCommandToQueue(mChannel, HostCommand(p), HostValue(p), false);
}

void cAECNetObject::SendGangedParameters() {
  mController.AddAECCommandToQueue(mChannel, HOST_AGC, HostValue(AGC_ON), true);
  mController.AddAECCommandToQueue(mChannel, HOST_FAR_END_TRIM, HostValue(FAR_END_TRIM), true);
}

void cAECNetObject::InformObjectsOfNewSettings() {
  for (int p = 0; p < PARAMETERS; ++p) InformParameter(METHOD_FIRST + VX_NET_DATA_SCALE(p));
}

// --- Messages

void cAECNetObject::WriteStatus(cVIDurMessage& message) {
  sStatus status;
  for (int p = 0; p < PARAMETERS; ++p) status.mValues[p] = WireValue(p);
  cStatusCodec::Write(message, StatusLayout, status, STATUS_LENGTH);
}

void cAECNetObject::SetStatus(const cVIDurMessage& message) {
  // The version is checked before the length, so a status of another version is reported as such
  // even if its length differs too. An empty message falls through to the length check.
  if (message.GetLength() >= 1 && message.GetDataBufferUBYTE(0) != STATUS_VERSION) {
    ERR_TRACE("Mismatched version numbers");
    return;
  }
  if (!HasStatusLength(message, STATUS_LENGTH)) return;
  sStatus status;
  // Decodes into a local copy first, so a failed read leaves the stored values untouched.
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, status)) return;
  for (int p = 0; p < PARAMETERS; ++p) StoreWire(p, status.mValues[p]);
  AddAllParametersToControllerQueue();
  InformObjectsOfNewSettings();
}

cParameterObject::eSetResult cAECNetObject::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                         cVIDurMessage&, eParameterOrigin) {
  // The method number gives the index, so parameter must be a row of AEC_TABLE: method 4097 gives
  // 1, FAR_END_TRIM. The command is queued after storing because HostValue reads the stored bytes.
  const int p = int(parameter.mMethod - METHOD_FIRST);
  StoreWire(p, IsBool(p) ? value.Byte() : value.Word());
  if (HostCommand(p) != HOST_NONE) mController.AddAECCommandToQueue(mChannel, HostCommand(p), HostValue(p), true);
  return PARAMETER_INFORM;
}

bool cAECNetObject::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const int p = int(parameter.mMethod - METHOD_FIRST);
  if (IsBool(p))
    nParameterValue::SetUBYTE(value, UBYTE(WireValue(p)));
  else
    nParameterValue::SetUWORD(value, WireValue(p));
  return true;
}

// --- Ganging

cAECGangingNetObject::cAECGangingNetObject(const char* name, cAECController& controller)
    : cNetObject(name, 1), mController(controller) {
  nChannelObjects::QueueLink(nObjectNames::CHANNEL_MAPPER, cChannelMapper::METHOD_EXPANDER_AEC, GetName(), METHOD_SOURCES, true,
                             false, false);
}

void cAECGangingNetObject::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != METHOD_SOURCES) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  // Requires the full list of 256 * 3 = 768 bytes, which covers every offset read below.
  if (!HasPayload(message, ENTRIES * ENTRY_BYTES)) return;
  for (UBYTE k = 0; k < cAECController::AEC_CHANNELS; ++k) {
    // Every fourth entry belongs to a channel: k = 2 uses entry 8, with its type at byte 24 and
    // its number at byte 25.
    const VX_NET_DATA_SCALE at = VX_NET_DATA_SCALE(4 * k) * ENTRY_BYTES;
    // For another source type the controller is not called, so this message leaves that channel's
    // far-end source as it was.
    if (message.GetDataBufferUBYTE(at) != FAR_END_SOURCE_TYPE) continue;
    mController.SetFarEndSourceChannel(k, message.GetDataBufferUWORD(at + 1));
  }
}
