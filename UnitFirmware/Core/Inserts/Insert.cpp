/*
 * Carries an insert's settings from a message to the send, return and bypass coefficients. A
 * change to the DSP object never writes the hardware directly: it starts a transition, and
 * ActionTick later has the driver mute the paths and then write the final levels. Driver and DSP
 * object point at each other, the driver being the owner. The intermediate keeps plain copies in
 * RAM and depends on the links queued in its constructor to exchange values with the DSP objects.
 */
#include "Insert.h"

#include "DSP/CoeffLookup.h"
#include "DSP/FPGAAudioProc.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"

using namespace nChannelObjects;

namespace {
const UBYTE RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
// The DSP object's assignment is the channel mapper's.
const sParameterRow INSERT_PARAMETERS[] = {
    ParameterRow(cInsertNetObject::METHOD_ASSIGNED, 1, PARAMETER_BOOL, 0),
    ParameterRow(cInsertNetObject::METHOD_BYPASS, 1, PARAMETER_BOOL, RECALLABLE),
    ParameterRow(cInsertNetObject::METHOD_LEVEL_MODE, 1, PARAMETER_UBYTE, RECALLABLE),
};
const cParameterTable INSERT_TABLE(INSERT_PARAMETERS);
// The intermediate takes all three from its links.
const sParameterRow INTERMEDIATE_PARAMETERS[] = {
    ParameterRow(cInsertNetObject::METHOD_ASSIGNED, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
    ParameterRow(cInsertNetObject::METHOD_BYPASS, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
    ParameterRow(cInsertNetObject::METHOD_LEVEL_MODE, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
};
const cParameterTable INTERMEDIATE_TABLE(INTERMEDIATE_PARAMETERS);

// The value of one of the three parameters in its message form.
void SetInsertValue(int kind, bool assigned, bool bypass, ULONG mode, cVIDurMessage& value) {
  // Whatever is neither the assignment nor the bypass is taken as the level mode and narrowed to a
  // byte. Both the DSP object and the intermediate answer through here, so their messages have the
  // same form.
  switch (kind) {
    case cInsertNetObject::METHOD_ASSIGNED:
      nParameterValue::SetFlag(value, assigned);
      break;
    case cInsertNetObject::METHOD_BYPASS:
      nParameterValue::SetFlag(value, bypass);
      break;
    default:
      nParameterValue::SetUBYTE(value, UBYTE(mode));
      break;
  }
}
}  // namespace

// --- DSP object

cInsertNetObject::cInsertNetObject(const char* name, cInsertDriver* driver, cNonVolatileStorageManager& storage,
                                   bool defaults)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, INSERT_TABLE, true),
      mDriver(driver),
      mAssigned(false),
      mDigitalForced(false),
      mTransitionState(TRANSITION_IDLE),
      mTransitionCounter(0),
      mSceneSafe(false) {
  // The four pieces are allocated in block order, with a sentinel on either side of the settings.
  // All must be allocated before the block is loaded, because the callback can run Reset, which
  // reads and writes through mBypass and mLevelMode. Changing the order or a size changes the
  // stored layout.
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mBypass = storage.AllocateBBSRAM(1);
  mLevelMode = storage.AllocateBBSRAM(sizeof(ULONG));
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name, [&] {
    Reset();
  }, defaults);
  // The hardware takes the stored setting a few ticks after start-up.
  StartTransition();
  mSceneSafe = false;
  // A Reset run while the block was loading marks a change; clearing the tracking here keeps that
  // from counting as one made by a user.
  mTracking.Clear();
}

bool cInsertNetObject::GetBypass() const { return ReadStoredFlag(mBypass); }

eInsertLevelMode cInsertNetObject::GetLevelMode() const { return eInsertLevelMode(ReadStored<ULONG>(mLevelMode)); }

// A call during a running transition goes back to the muting state with the full count, so several
// quick changes end in a single apply.
void cInsertNetObject::StartTransition() {
  mTransitionState = TRANSITION_MUTING;
  mTransitionCounter = TRANSITION_TICKS;
}

// With TRANSITION_TICKS at 3, the first tick mutes and leaves 2, the second leaves 1, the third
// leaves 0 and selects the apply state, and the fourth writes the new levels and goes idle.
// Without a driver the states still advance but nothing is written.
void cInsertNetObject::ActionTick() {
  switch (mTransitionState) {
    case TRANSITION_MUTING:
      if (mTransitionCounter == TRANSITION_TICKS && mDriver) mDriver->MuteReturn(MUTE_GAIN);
      if (mTransitionCounter > 0) --mTransitionCounter;
      if (mTransitionCounter == 0) mTransitionState = TRANSITION_APPLY;
      break;
    case TRANSITION_APPLY:
      mTransitionState = TRANSITION_IDLE;
      // The settings are read now, not when the transition began, so the latest values reach the
      // hardware. A forced digital level replaces the stored mode only in this call; GetLevelMode
      // still reports the stored one.
      if (mDriver)
        mDriver->SetBypassAndLevel(mAssigned, GetBypass(), mDigitalForced ? INSERT_LEVEL_DIGITAL : GetLevelMode());
      break;
    default:
      break;
  }
}

bool cInsertNetObject::HandleMethod(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE:
      if (!mTracking.RefuseUnchanged(*this, message)) GetStoredStatus(message);
      return true;
    case M_CURRENT_STORE_TRACKING_CHANGES:
      mTracking.SetTracking(*this, message);
      return true;
    // Reported as handled here because SetParameter has no case for the assignment and would store
    // its byte as a level mode.
    case METHOD_ASSIGNED:
      ERR_TRACE("Insert needs to be assigned via the channel mapper");
      return true;
    default:
      return false;
  }
}

// A value equal to the stored one causes no storage write and no mute, yet is still answered with
// PARAMETER_INFORM.
cParameterObject::eSetResult cInsertNetObject::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                            cVIDurMessage&, eParameterOrigin) {
  if (parameter.Kind() == METHOD_BYPASS) {
    const bool bypass = UBYTEToBool(value.Byte());
    if (bypass != GetBypass()) {
      WriteStoredFlag(mBypass, bypass);
      mTracking.Changed();
      StartTransition();
    }
  } else {
    const ULONG mode = value.Byte();
    if (mode != ULONG(GetLevelMode())) {
      WriteStored<ULONG>(mLevelMode, mode);
      mTracking.Changed();
      StartTransition();
    }
  }
  return PARAMETER_INFORM;
}

bool cInsertNetObject::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  SetInsertValue(parameter.Kind(), mAssigned, GetBypass(), GetLevelMode(), value);
  return true;
}

// Both fields are updated before the transition starts, so the apply step sees a matching pair.
// The forced level is no parameter, so a change of it alone switches the hardware without
// informing anyone. Repeating the current state does nothing.
void cInsertNetObject::SetAssigned(bool assigned, bool digitalForced) {
  const bool assignedChanged = assigned != mAssigned;
  const bool forcedChanged = digitalForced != mDigitalForced;
  mAssigned = assigned;
  mDigitalForced = digitalForced;
  if (assignedChanged) InformParameter(METHOD_ASSIGNED);
  if (assignedChanged || forcedChanged) StartTransition();
}

// The version is preset, so a reply built from a fresh structure carries the current one, while a
// read overwrites it with the version of the received block.
struct cInsertNetObject::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  UBYTE mBypass = 0;
  UBYTE mLevelMode = 0;
};

// Reading and replying both use this list, so the order here is the byte order of the status
// block.
void cInsertNetObject::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {1, STATUS_VERSION}, "insert version mismatch %u");
  codec.Byte(status.mBypass);
  codec.Byte(status.mLevelMode);
}

void cInsertNetObject::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  // A block the codec rejects leaves the settings, the tracking and the hardware as they were.
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  const bool bypass = UBYTEToBool(status.mBypass);
  ULONG mode = status.mLevelMode;
  // Version 1 kept a bool: true "Digital", false "-10 dBV".
  if (status.mVersion == 1) mode = UBYTEToBool(UBYTE(mode)) ? INSERT_LEVEL_DIGITAL : INSERT_LEVEL_MINUS_10_DBV;
  // Both settings are stored together if either differs; an identical block avoids a needless
  // mute. The tracking is marked in either case.
  if (bypass != GetBypass() || mode != ULONG(GetLevelMode())) StoreSettings(bypass, mode);
  mTracking.Changed();
}

void cInsertNetObject::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mBypass = BoolToUBYTE(GetBypass());
  status.mLevelMode = UBYTE(GetLevelMode());
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}

// The defaults are bypass off and digital level. If both already hold, nothing is stored, muted or
// informed.
void cInsertNetObject::Reset() {
  if (!GetBypass() && GetLevelMode() == INSERT_LEVEL_DIGITAL) return;
  mTracking.Changed();
  StoreSettings(false, INSERT_LEVEL_DIGITAL);
}

// The values are in storage before the two informs, because GetParameter reads them from there.
void cInsertNetObject::StoreSettings(bool bypass, ULONG mode) {
  WriteStoredFlag(mBypass, bypass);
  WriteStored<ULONG>(mLevelMode, mode);
  StartTransition();
  InformParameter(METHOD_BYPASS);
  InformParameter(METHOD_LEVEL_MODE);
}

// --- Driver

cInsertDriver::cInsertDriver(const char* name, cNonVolatileStorageManager& storage, cFPGAAudioProc* processor,
                             ULONG sendAddress, ULONG returnAddress, ULONG bypassAddress, bool defaults)
    : mSendAddress(sendAddress), mReturnAddress(returnAddress), mBypassAddress(bypassAddress), mProcessor(processor) {
  // The object receives this driver but calls it only from ActionTick, so its construction writes
  // nothing to the processor.
  mAudioObject.reset(new cInsertNetObject(name, this, storage, defaults));
}

cInsertDriver::~cInsertDriver() { DestroyAudioObject(); }

// Needs a processor: MuteReturn and SetBypassAndLevel both return early when there is none.
void cInsertDriver::Write(ULONG address, ULONG value) { mProcessor->WriteCoefficientMemory(UWORD(address), value); }

void cInsertDriver::AssignInsert(bool assigned, bool digitalForced) {
  if (GetInsert()) GetInsert()->SetAssigned(assigned, digitalForced);
}

// Return and bypass get the same low gain, so whichever path was in use is quiet before the levels
// change. The send is left alone.
void cInsertDriver::MuteReturn(GAIN gain) {
  if (!mProcessor) return;
  const ULONG coefficient = COEFF_LOOKUP.GetCoeffS3d24(gain, false);
  Write(mReturnAddress, coefficient);
  Write(mBypassAddress, coefficient);
}

// An unassigned or bypassed insert passes the signal through the bypass path at 0 dB with the
// return closed, while the send keeps the level its mode calls for. Otherwise send and return work
// as a pair: in digital mode +12.04 dB out and -12.04 dB back give 0 dB overall.
void cInsertDriver::SetBypassAndLevel(bool assigned, bool bypass, eInsertLevelMode mode) {
  if (!mProcessor) return;
  if (!assigned || bypass) {
    Write(mReturnAddress, 0);
    Write(mBypassAddress, BYPASS_ON);
    if (mode == INSERT_LEVEL_DIGITAL || mode == INSERT_LEVEL_ANALOGUE)
      Write(mSendAddress, SEND_DIGITAL);
    else if (mode == INSERT_LEVEL_MINUS_10_DBV)
      Write(mSendAddress, SEND_MINUS_10);
    return;
  }
  switch (mode) {
    case INSERT_LEVEL_DIGITAL:
      Write(mReturnAddress, RETURN_DIGITAL);
      Write(mSendAddress, SEND_DIGITAL);
      break;
    case INSERT_LEVEL_ANALOGUE:
      Write(mReturnAddress, RETURN_ANALOGUE);
      Write(mSendAddress, SEND_DIGITAL);
      break;
    case INSERT_LEVEL_MINUS_10_DBV:
      Write(mReturnAddress, RETURN_MINUS_10);
      Write(mSendAddress, SEND_MINUS_10);
      break;
    default:
      break;
  }
  // MuteReturn left the bypass path at the mute gain; it is closed completely only after the
  // return level has been written.
  Write(mBypassAddress, 0);
}

void cInsertDriver::Reset() {
  if (GetInsert()) GetInsert()->Reset();
}

void cInsertDriver::SetRecallFilter(bool safe) {
  if (GetInsert()) GetInsert()->SetRecallFilter(safe);
}

// --- Intermediate

cInsertIntermediate::cInsertIntermediate(const char* name, const char* target, const char* partner)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, INTERMEDIATE_TABLE),
      mAssigned(false),
      mBypass(false),
      mLevelMode(0) {
  CreateAssignments(target, partner);
}

// All three parameters are linked with the target, but the partner gets only bypass and level
// mode, because its assignment belongs to the channel mapper. The second flag is true for the
// target's links and false for the partner's, which run one way.
void cInsertIntermediate::CreateAssignments(const char* target, const char* partner) {
  const char* self = GetName();
  for (VX_NET_DATA_SCALE method = 4096; method <= 4098; ++method)
    QueueLink(target, method, self, method, true, true, false);
  if (partner) {
    for (VX_NET_DATA_SCALE method = 4097; method <= 4098; ++method)
      QueueLink(self, method, partner, method, true, false, false);
  }
}

// Each value is taken over without comparison and informed, even when it is unchanged. Nothing is
// stored here; the lasting copy is the DSP object's.
cParameterObject::eSetResult cInsertIntermediate::SetParameter(const sParameter& parameter,
                                                               const sParameterValue& value, cVIDurMessage&,
                                                               eParameterOrigin) {
  switch (parameter.Kind()) {
    case cInsertNetObject::METHOD_ASSIGNED:
      mAssigned = UBYTEToBool(value.Byte());
      break;
    case cInsertNetObject::METHOD_BYPASS:
      mBypass = UBYTEToBool(value.Byte());
      break;
    default:
      mLevelMode = value.Byte();
      break;
  }
  return PARAMETER_INFORM;
}

bool cInsertIntermediate::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  SetInsertValue(parameter.Kind(), mAssigned, mBypass, mLevelMode, value);
  return true;
}
