/*
 * Holds the choice of the input or mix channel that keys a dynamics block, stored as a type and a
 * number. SetSource stores a choice, has it validated and then applies it: the own channel only
 * sets flags, another one needs a route from the channel mapper, and a refusal falls back to the
 * own channel. The driver writes the outcome as two processor flags, and the intermediate mirrors
 * the first DSP object's source and links it to the second.
 */
#include "SideChainSelect.h"

#include "ChannelMapper/ChannelMap.h"
#include "Channels/ObjectMessages.h"
#include "DSP/FPGAAudioProc.h"
#include "StatusCodec.h"

using nChannelObjects::ReadStored;
using nChannelObjects::WriteStored;

namespace {
// The one parameter is two bytes, the source type and then the channel number.
const sParameterRow SELECT_ROWS[] = {
    ParameterRow(cSideChainSelect::METHOD_SOURCE, 2, PARAMETER_BYTES, PARAMETER_SETTABLE | PARAMETER_RECALLABLE),
};
const cParameterTable SELECT_TABLE(SELECT_ROWS);
const UBYTE DEFAULT_CHANNEL_COUNT = 32;
}  // namespace

// Version, type and number make three bytes, the length WriteStatus passes to the codec.
void cSideChainSelect::StatusLayout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Side chain select version mismatch: %d");
  codec.Byte(status.mType);
  codec.Byte(status.mNumber);
}

cSideChainSelect::cSideChainSelect(const char* name, cSideChainSelectDriver* driver, cChannelMapper* mapper,
                                   eAudioChannelType ownType, UWORD ownChannel, bool stereo, bool compressor,
                                   cNonVolatileStorageManager& storage, bool reset)
    : cProcessingBlock(name, 1, SELECT_TABLE, storage, START_SENTINEL, END_SENTINEL, false),
      mDriver(driver),
      mMapper(mapper),
      mOwnType(ownType),
      mOwnChannel(ownChannel),
      mStereo(stereo),
      mCompressor(compressor) {
  // Both fields must be reserved before StartFromStorage, because the defaults and the getters go
  // through these pointers.
  mSourceType = Reserve(4);
  mSourceNumber = Reserve(1);
  StartFromStorage(reset);
}

ULONG cSideChainSelect::GetSourceType() const { return ReadStored<ULONG>(mSourceType); }
UBYTE cSideChainSelect::GetSourceNumber() const { return mSourceNumber[0]; }

UBYTE cSideChainSelect::ChannelCount() const {
  return mMapper ? mMapper->GetUnitChannelCount() : DEFAULT_CHANNEL_COUNT;
}

void cSideChainSelect::LoadDefaults() {
  WriteStored<ULONG>(mSourceType, mOwnType);
  // A stereo pair defaults to its even channel: channels 4 and 5 both get 4.
  mSourceNumber[0] = UBYTE(mStereo ? (mOwnChannel & ~1u) : mOwnChannel);
  // The default source counts as self-keyed for own channels below 256, so this call returns
  // before asking the mapper. That ends the loop in which a refused route calls LoadDefaults
  // again.
  RefreshSource();
  InformParameter(METHOD_SOURCE);
}

void cSideChainSelect::SetStereo(bool stereo) {
  if (stereo == mStereo) return;
  // Set before Reset, so that whatever depends on the pairing, such as the default number, uses
  // the new value.
  mStereo = stereo;
  Reset();
}

void cSideChainSelect::SetSource(eAudioChannelType type, UBYTE number) {
  WriteStored<ULONG>(mSourceType, type);
  mSourceNumber[0] = number;
  // Runs before the refresh so that the mapper is not asked for a type or number outside the
  // range.
  ValidateSource();
  RefreshSource();
}

void cSideChainSelect::ValidateSource() {
  const ULONG type = GetSourceType();
  // Numbers count from 0: with 32 channels 31 is the last one accepted, for inputs and mixes
  // alike.
  if ((type != AUDIO_CHANNEL_INPUT && type != AUDIO_CHANNEL_MIX) || GetSourceNumber() >= ChannelCount()) Reset();
}

bool cSideChainSelect::IsSelfKeyed() const {
  if (GetSourceType() != ULONG(mOwnType)) return false;
  const UWORD number = GetSourceNumber();
  // In stereo the even channel of the pair counts as well: channel 5 is self-keyed from 5 or 4,
  // but channel 4 only from 4.
  return number == mOwnChannel || (mStereo && number == (mOwnChannel & ~1u));
}

void cSideChainSelect::RefreshSource() {
  if (IsSelfKeyed()) {
    if (mDriver) mDriver->SetSource(mStereo, true);
    return;
  }
  // The mapper is asked first, so the self-keyed flag is cleared only once a route has been
  // accepted.
  const bool accepted = SetChannelMapperForSource();
  if (mDriver) mDriver->SetSource(mStereo, !accepted);
}

bool cSideChainSelect::SetChannelMapperForSource() {
  // A null mapper counts as a refusal, so only the own channel can be used without one.
  const bool accepted =
      mMapper && mMapper->SetSideChainSelect(mCompressor, mOwnType, UBYTE(mOwnChannel),
                                             eAudioChannelType(GetSourceType()), GetSourceNumber());
  // Replaces the stored source, so after a false result the getters return the default and not the
  // source asked for.
  if (!accepted) LoadDefaults();
  return accepted;
}

// --- Messages

void cSideChainSelect::WriteStatus(cVIDurMessage& message) {
  sStatus status;
  status.mType = UBYTE(GetSourceType());
  status.mNumber = GetSourceNumber();
  cStatusCodec::Write(message, StatusLayout, status, 3);
}

void cSideChainSelect::SetStatus(const cVIDurMessage& message) {
  sStatus status;
  // A status that cannot be read leaves the source as it is.
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, status)) return;
  if (status.mType == GetSourceType() && status.mNumber == GetSourceNumber()) return;
  SetSource(eAudioChannelType(status.mType), status.mNumber);
  // Informs the source now held, which is the default if the received one was refused.
  InformParameter(METHOD_SOURCE);
}

cParameterObject::eSetResult cSideChainSelect::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                            cVIDurMessage& message, eParameterOrigin) {
  const UBYTE type = value.Bytes()[0];
  const UBYTE number = value.Bytes()[1];
  SetSource(eAudioChannelType(type), number);
  // SetSource returns nothing, so a refusal shows only as a held source that differs from the
  // request: number 40 with 32 channels, for example, is not kept.
  if (GetSourceType() == type && GetSourceNumber() == number) return PARAMETER_INFORM;
  // A source it could not use: passed on, then every subscriber, the sender too, hears the
  // one in use.
  return PassOnThenHeldValue(parameter, message);
}

bool cSideChainSelect::GetParameter(const sParameter&, cVIDurMessage& value) const {
  const UBYTE source[2] = {UBYTE(GetSourceType()), GetSourceNumber()};
  nParameterValue::SetBytes(value, source, 2);
  return true;
}

// --- Driver

cSideChainSelectDriver::cSideChainSelectDriver(const char* name, cChannelMapper* mapper, eAudioChannelType ownType,
                                               UWORD ownChannel, bool stereo, bool compressor,
                                               cNonVolatileStorageManager& storage, cFPGAAudioProc* processor,
                                               UWORD stereoFlag, UWORD selfKeyedFlag, bool reset)
    : mProcessor(processor), mChannel(ownChannel), mStereoFlag(stereoFlag), mSelfKeyedFlag(selfKeyedFlag) {
  // The new object can call SetSource on this driver while it is being constructed, so the
  // processor, channel and flag numbers must be set before this point.
  Own(tOwned<cSideChainSelect>(
      new cSideChainSelect(name, this, mapper, ownType, ownChannel, stereo, compressor, storage, reset)));
}

void cSideChainSelectDriver::SetSource(bool stereo, bool selfKeyed) {
  if (!mProcessor) return;
  mProcessor->SetFlagMemory(UBYTE(mChannel), UBYTE(mSelfKeyedFlag), selfKeyed);
  mProcessor->SetFlagMemory(UBYTE(mChannel), UBYTE(mStereoFlag), stereo);
}

void cSideChainSelectDriver::SetStereo(bool stereo) {
  if (cSideChainSelect* select = GetObject()) select->SetStereo(stereo);
}

// Applies the held source again; if the mapper now refuses it, the own channel takes its place.
void cSideChainSelectDriver::RefreshSource() {
  if (cSideChainSelect* select = GetObject()) select->RefreshSource();
}

// --- Intermediate

cSideChainSelectIntermediate::cSideChainSelectIntermediate(const char* name, const char* first, const char* second)
    : cBlockIntermediate(name, 1, SELECT_TABLE, first, second), mCopy{0, 0} {
  CreateAssignments();
}

void cSideChainSelectIntermediate::CreateAssignments() {
  LinkFromFirst({cSideChainSelect::METHOD_SOURCE, true, true});
  LinkToSecond({cSideChainSelect::METHOD_SOURCE, false, false});
}

cParameterObject::eSetResult cSideChainSelectIntermediate::SetParameter(const sParameter&,
                                                                        const sParameterValue& value, cVIDurMessage&,
                                                                        eParameterOrigin) {
  // The bytes are copied unchecked, since range and route are checked in the DSP object.
  mCopy[0] = value.Bytes()[0];
  mCopy[1] = value.Bytes()[1];
  return PARAMETER_INFORM;
}

bool cSideChainSelectIntermediate::GetParameter(const sParameter&, cVIDurMessage& value) const {
  nParameterValue::SetBytes(value, mCopy, 2);
  return true;
}
