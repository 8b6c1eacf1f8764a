#include "Insert.h"

#include "Channels/ObjectMessages.h"
#include "DSP/CoeffLookup.h"
#include "DSP/FPGAAudioProc.h"
#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "Trace.h"

using namespace nChannelObjects;

// --- DSP object

cInsertNetObject::cInsertNetObject(const char* name, cInsertDriver* driver, cNonVolatileStorageManager& storage,
                                   bool defaults)
    : cNetObject(name, NUMBER_OF_PARAMETERS, true),
      mDriver(driver),
      mAssigned(false),
      mDigitalForced(false),
      mTransitionState(TRANSITION_IDLE),
      mTransitionCounter(0),
      mSceneSafe(false),
      mChanged(false),
      mTrackingChanges(false) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mBypass = storage.AllocateBBSRAM(1);
  mLevelMode = storage.AllocateBBSRAM(sizeof(ULONG));
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  if (defaults || !storage.AreSentinelsCorrect(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name)) {
    Reset();
    WriteSentinels(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL);
  }
  // The hardware takes the stored setting a few ticks after start-up.
  StartTransition();
  mSceneSafe = false;
  mChanged = false;
  mTrackingChanges = false;
}

bool cInsertNetObject::GetBypass() const { return ReadStoredFlag(mBypass); }

eInsertLevelMode cInsertNetObject::GetLevelMode() const { return eInsertLevelMode(ReadStored<ULONG>(mLevelMode)); }

void cInsertNetObject::StartTransition() {
  mTransitionState = TRANSITION_MUTING;
  mTransitionCounter = TRANSITION_TICKS;
}

void cInsertNetObject::ActionTick() {
  switch (mTransitionState) {
    case TRANSITION_MUTING:
      if (mTransitionCounter == TRANSITION_TICKS && mDriver) mDriver->MuteReturn(MUTE_GAIN);
      if (mTransitionCounter > 0) --mTransitionCounter;
      if (mTransitionCounter == 0) mTransitionState = TRANSITION_APPLY;
      break;
    case TRANSITION_APPLY:
      mTransitionState = TRANSITION_IDLE;
      if (mDriver)
        mDriver->SetBypassAndLevel(mAssigned, GetBypass(), mDigitalForced ? INSERT_LEVEL_DIGITAL : GetLevelMode());
      break;
    default:
      break;
  }
}

void cInsertNetObject::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_ALL_SET_CURRENT_STORE:
      SetStatus(message);
      break;
    case M_ALL_GET_CURRENT_STORE:
      GetStatus(message);
      break;
    case M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED:
      if (!mSceneSafe) SetStatus(message);
      break;
    case M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE:
      if (!RefuseUnchanged(*this, message, mTrackingChanges, mChanged)) GetStatus(message);
      break;
    case M_CURRENT_STORE_TRACKING_CHANGES:
      SetTrackingChanges(*this, message, mTrackingChanges, mChanged);
      break;
    case METHOD_ASSIGNED:
      ERR_TRACE("Insert needs to be assigned via the channel mapper");
      break;
    case METHOD_BYPASS:
      InsertBypass(message);
      break;
    case METHOD_LEVEL_MODE:
      InsertLevelMode(message);
      break;
    default:
      cNetObject::EntrypointMessage(message);
      break;
  }
}

void cInsertNetObject::InsertBypass(cVIDurMessage& message) {
  if (!HasLength(*this, message, 1)) return;
  const bool bypass = UBYTEToBool(message.GetDataBufferUBYTE(0));
  if (bypass != GetBypass()) {
    WriteStoredFlag(mBypass, bypass);
    mChanged = true;
    StartTransition();
  }
  InformOtherObjects(message);
}

void cInsertNetObject::InsertLevelMode(cVIDurMessage& message) {
  if (!HasLength(*this, message, 1)) return;
  const ULONG mode = message.GetDataBufferUBYTE(0);
  if (mode != ULONG(GetLevelMode())) {
    WriteStored<ULONG>(mLevelMode, mode);
    mChanged = true;
    StartTransition();
  }
  InformOtherObjects(message);
}

void cInsertNetObject::SetAssigned(bool assigned, bool digitalForced) {
  const bool assignedChanged = assigned != mAssigned;
  const bool forcedChanged = digitalForced != mDigitalForced;
  mAssigned = assigned;
  mDigitalForced = digitalForced;
  if (assignedChanged) InformUBYTE(*this, METHOD_ASSIGNED, BoolToUBYTE(assigned));
  if (assignedChanged || forcedChanged) StartTransition();
}

void cInsertNetObject::SetStatus(const cVIDurMessage& message) {
  if (!HasLength(*this, message, 1)) return;
  const UBYTE version = message.GetDataBufferUBYTE(0);
  if (version != 1 && version != STATUS_VERSION) {
    ERR_TRACE("insert version mismatch %d", int(version));
    return;
  }
  if (!HasLength(*this, message, STATUS_LENGTH)) return;
  const bool bypass = UBYTEToBool(message.GetDataBufferUBYTE(1));
  ULONG mode = message.GetDataBufferUBYTE(2);
  // Version 1 kept a bool: true "Digital", false "-10 dBV".
  if (version == 1) mode = UBYTEToBool(UBYTE(mode)) ? INSERT_LEVEL_DIGITAL : INSERT_LEVEL_MINUS_10_DBV;
  if (bypass != GetBypass() || mode != ULONG(GetLevelMode())) StoreSettings(bypass, mode);
  mChanged = true;
}

void cInsertNetObject::GetStatus(const cVIDurMessage& request) {
  const UBYTE block[STATUS_LENGTH] = {STATUS_VERSION, BoolToUBYTE(GetBypass()), UBYTE(GetLevelMode())};
  Reply(*this, request, M_REPLY_OK, block, STATUS_LENGTH);
}

void cInsertNetObject::Reset() {
  if (!GetBypass() && GetLevelMode() == INSERT_LEVEL_DIGITAL) return;
  mChanged = true;
  StoreSettings(false, INSERT_LEVEL_DIGITAL);
}

void cInsertNetObject::StoreSettings(bool bypass, ULONG mode) {
  WriteStoredFlag(mBypass, bypass);
  WriteStored<ULONG>(mLevelMode, mode);
  StartTransition();
  InformUBYTE(*this, METHOD_BYPASS, BoolToUBYTE(bypass));
  InformUBYTE(*this, METHOD_LEVEL_MODE, UBYTE(mode));
}

void cInsertNetObject::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                       VX_NET_DATA_SCALE sourceMethod) {
  switch (sourceMethod) {
    case METHOD_ASSIGNED:
      SendUBYTE(*this, connectionId, handle, method, BoolToUBYTE(mAssigned));
      break;
    case METHOD_BYPASS:
      SendUBYTE(*this, connectionId, handle, method, BoolToUBYTE(GetBypass()));
      break;
    case METHOD_LEVEL_MODE:
      SendUBYTE(*this, connectionId, handle, method, UBYTE(GetLevelMode()));
      break;
    default:
      cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
      break;
  }
}

// --- Driver

cInsertDriver::cInsertDriver(const char* name, cNonVolatileStorageManager& storage, cFPGAAudioProc* processor,
                             ULONG sendAddress, ULONG returnAddress, ULONG bypassAddress, bool defaults)
    : mSendAddress(sendAddress), mReturnAddress(returnAddress), mBypassAddress(bypassAddress), mProcessor(processor) {
  mAudioObject = new cInsertNetObject(name, this, storage, defaults);
}

cInsertDriver::~cInsertDriver() { DestroyAudioObject(); }

void cInsertDriver::Write(ULONG address, ULONG value) { mProcessor->WriteCoefficientMemory(UWORD(address), value); }

void cInsertDriver::AssignInsert(bool assigned, bool digitalForced) {
  if (GetInsert()) GetInsert()->SetAssigned(assigned, digitalForced);
}

void cInsertDriver::MuteReturn(GAIN gain) {
  if (!mProcessor) return;
  const ULONG coefficient = COEFF_LOOKUP.GetCoeffS3d24(gain, false);
  Write(mReturnAddress, coefficient);
  Write(mBypassAddress, coefficient);
}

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
    : cNetObject(name, NUMBER_OF_PARAMETERS), mAssigned(false), mBypass(false), mLevelMode(0) {
  CreateAssignments(target, partner);
}

void cInsertIntermediate::CreateAssignments(const char* target, const char* partner) {
  const char* self = GetName();
  for (VX_NET_DATA_SCALE method = 4096; method <= 4098; ++method)
    QueueLink(target, method, self, method, true, true, false);
  if (partner) {
    for (VX_NET_DATA_SCALE method = 4097; method <= 4098; ++method)
      QueueLink(self, method, partner, method, true, false, false);
  }
}

void cInsertIntermediate::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case 4096:
    case 4097:
    case 4098: {
      if (!HasLength(*this, message, 1)) return;
      const UBYTE value = message.GetDataBufferUBYTE(0);
      if (message.mMethod == 4096)
        mAssigned = UBYTEToBool(value);
      else if (message.mMethod == 4097)
        mBypass = UBYTEToBool(value);
      else
        mLevelMode = value;
      InformOtherObjects(message);
      break;
    }
    default:
      cNetObject::EntrypointMessage(message);
      break;
  }
}

void cInsertIntermediate::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                          VX_NET_DATA_SCALE sourceMethod) {
  switch (sourceMethod) {
    case 4096:
      SendUBYTE(*this, connectionId, handle, method, BoolToUBYTE(mAssigned));
      break;
    case 4097:
      SendUBYTE(*this, connectionId, handle, method, BoolToUBYTE(mBypass));
      break;
    case 4098:
      SendUBYTE(*this, connectionId, handle, method, UBYTE(mLevelMode));
      break;
    default:
      cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
      break;
  }
}
