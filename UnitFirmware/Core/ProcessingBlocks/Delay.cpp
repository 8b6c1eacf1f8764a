/*
 * Keeps a channel's delay amount and bypass in storage and brings changes to the hardware from a
 * tick-driven state machine. The change methods store the value, raise a flag and restart the
 * wait; they never call the driver. ActionTick then mutes if asked to, counts down, writes the
 * delay once and unmutes. The drivers own the block and turn its channel into a line of the delay
 * unit.
 */
#include "Delay.h"

#include "Channels/ObjectMessages.h"
#include "Conversions.h"
#include "StatusCodec.h"

using namespace nChannelObjects;

namespace {
const UBYTE SETTABLE_RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
// The mute option is not recallable, and it is in neither the status nor the storage, so it lasts
// only as long as the object.
const sParameterRow DELAY_PARAMETERS[] = {
    ParameterRow(cDelay::METHOD_AMOUNT, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE),
    ParameterRow(cDelay::METHOD_BYPASS, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE),
    ParameterRow(cDelay::METHOD_MUTE_WHILE_CHANGING, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
};
const cParameterTable DELAY_TABLE(DELAY_PARAMETERS);
}  // namespace

// Reading and writing share this function, so the order of the calls is the byte order of the
// status.
void cDelay::StatusLayout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {0, STATUS_VERSION}, "Invalid version number");
  codec.Word(status.mAmount);
  codec.Byte(status.mBypass);
}

cDelay::cDelay(const char* name, cDelayDriver* driver, cNonVolatileStorageManager& storage, bool defaults)
    : cProcessingBlock(name, NUMBER_OF_PARAMETERS, DELAY_TABLE, storage, START_SENTINEL, END_SENTINEL, true, true),
      mDriver(driver) {
  // Both items are reserved before StartFromStorage because the stored values are reached through
  // these pointers.
  mAmount = Reserve(sizeof(UWORD));
  mBypass = Reserve(1);
  StartFromStorage(defaults);
  // Whatever the start-up did, the stored amount goes out on the second tick.
  mDelayChanged = true;
  // One raised flag is enough, as the apply step reads both the amount and the bypass.
  mState = STATE_WAIT;
  mCountdown = MUTE_TICKS;
}

UWORD cDelay::GetAmount() const { return ReadStored<UWORD>(mAmount); }

bool cDelay::GetBypass() const { return ReadStoredFlag(mBypass); }

// A change during the countdown starts it afresh, so a quick run of edits ends in one delay write
// after the last of them.
void cDelay::Restart() {
  mState = STATE_WAIT;
  mCountdown = MUTE_TICKS;
}

void cDelay::ChangeAmount(UWORD amount) {
  if (amount == GetAmount()) return;
  WriteStored<UWORD>(mAmount, amount);
  mDelayChanged = true;
  Restart();
}

void cDelay::ChangeBypass(bool bypass) {
  // Compares the raw stored byte, so a value other than 0 or 1 counts as a change either way and
  // is rewritten.
  if (mBypass[0] == (bypass ? 1 : 0)) return;
  WriteStoredFlag(mBypass, bypass);
  mBypassChanged = true;
  Restart();
}

void cDelay::ActionTick() {
  if (!mDelayChanged && !mBypassChanged) return;
  switch (mState) {
    case STATE_WAIT:
      if (!mMuteWhileChanging) {
        mState = STATE_APPLY;
        break;
      }
      // The counter equals MUTE_TICKS only on the first tick after a restart, so the mute goes out
      // once per restart. If MUTE_TICKS were 3, ticks one to three would count down to 0 and the
      // fourth would apply.
      if (mCountdown == MUTE_TICKS && mDriver) mDriver->MuteDelay(MUTE_GAIN);
      if (mCountdown > 0) --mCountdown;
      if (mCountdown == 0) mState = STATE_APPLY;
      break;
    case STATE_APPLY:
      mDelayChanged = false;
      mBypassChanged = false;
      mState = STATE_IDLE;
      if (mDriver) {
        // Bypass is a delay of 0; the stored amount is untouched and returns when bypass ends.
        mDriver->SetDelay(GetBypass() ? 0 : GetAmount());
        // Called even if no mute was sent, so switching the option off during the countdown still
        // ends in an unmute.
        mDriver->UnMuteDelay();
      }
      break;
    default:
      Restart();
      break;
  }
}

void cDelay::LoadDefaults() {
  // Both changes fall before the next tick and share one wait and one delay write.
  ChangeBypass(true);
  ChangeAmount(0);
  InformParameters({METHOD_BYPASS, METHOD_AMOUNT});
}

cParameterObject::eSetResult cDelay::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                  cVIDurMessage&, eParameterOrigin) {
  switch (parameter.mMethod) {
    case METHOD_AMOUNT:
      ChangeAmount(value.Word());
      break;
    case METHOD_BYPASS:
      ChangeBypass(UBYTEToBool(value.Byte()));
      break;
    default:
      // Raises no change flag; a pending change picks up the new setting on its next tick.
      mMuteWhileChanging = UBYTEToBool(value.Byte());
      break;
  }
  return PARAMETER_INFORM;
}

bool cDelay::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.mMethod) {
    case METHOD_AMOUNT:
      nParameterValue::SetUWORD(value, GetAmount());
      return true;
    case METHOD_BYPASS:
      nParameterValue::SetUBYTE(value, mBypass[0]);
      return true;
    case METHOD_MUTE_WHILE_CHANGING:
      nParameterValue::SetUBYTE(value, BoolToUBYTE(mMuteWhileChanging));
      return true;
    default:
      return false;
  }
}

void cDelay::SetStatus(const cVIDurMessage& message) {
  sStatus status;
  // A status that fails to read leaves the stored values untouched and informs nobody.
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, status)) return;
  ChangeAmount(status.mAmount);
  ChangeBypass(UBYTEToBool(status.mBypass));
  InformParameters({METHOD_AMOUNT, METHOD_BYPASS});
}

void cDelay::WriteStatus(cVIDurMessage& message) {
  sStatus status;
  status.mAmount = GetAmount();
  status.mBypass = mBypass[0];
  cStatusCodec::Write(message, StatusLayout, status, STATUS_LENGTH);
}

// --- Drivers

cDelayDriver::cDelayDriver(const char* name, UBYTE channel, cNonVolatileStorageManager& storage, bool defaults)
    : mChannel(channel) {
  // The block receives this pointer before the derived driver has set mDelayUnit, so its
  // constructor must not call the driver; SetDelay is first reached from a tick.
  Own(tOwned<cDelay>(new cDelay(name, this, storage, defaults)));
}

cInputDelayDriver::cInputDelayDriver(const char* name, cFPGADelayUnitBase* delayUnit, UBYTE channel,
                                     cNonVolatileStorageManager& storage)
    : cDelayDriver(name, channel, storage, false), mDelayUnit(delayUnit) {}

void cInputDelayDriver::SetDelay(UWORD amount) {
  if (mDelayUnit) mDelayUnit->WriteDelayAmount(GetChannel(), amount);
}

cMixDelayDriver::cMixDelayDriver(const char* name, cFPGADelayUnitBase* delayUnit, UBYTE mix,
                                 cNonVolatileStorageManager& storage, bool defaults)
    : cDelayDriver(name, mix, storage, defaults), mDelayUnit(delayUnit) {}

void cMixDelayDriver::SetDelay(UWORD amount) {
  // Mix lines follow an offset: mix 0 is line FIRST_MIX_LINE. The sum is a UWORD, so it is not cut
  // to the channel's byte.
  if (mDelayUnit) mDelayUnit->WriteDelayAmount(UWORD(GetChannel() + FIRST_MIX_LINE), amount);
}
