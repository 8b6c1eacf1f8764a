/*
 * Keeps the chosen audio clock source and high-jitter mode in battery-backed storage and passes
 * them to a driver that records them for its tick. Requests reach cClockSourceSelector, which
 * checks the source, stores the value and then calls the driver; the driver raises atomic flags
 * that the derived class collects. The driver owns both network objects and they point back at it,
 * so neither may outlive it. Initialise has to follow construction, because the selector's
 * constructor sets up storage without calling the driver.
 */
#include "ClockSourceSelector.h"

#include "Channels/ObjectMessages.h"
#include "Conversions.h"
#include "NonVolatileStorage.h"
#include "ObjectNames.h"
#include "StatusCodec.h"
#include "Trace.h"

const char* const cClockSourceSelector::OBJECT_NAME = nObjectNames::AUDIO_CLOCK_SOURCE;
const char* const cPLLStatusDriver::OBJECT_NAME = nObjectNames::PLL_LOCKED;

namespace {
const cParameterTable CLOCK_SOURCE_TABLE(nClockSourceRows::ROWS);
}  // namespace

// --- "Audio Clock Source"

cClockSourceSelector::cClockSourceSelector(cClockSourceSelectorDriver* driver, cNonVolatileStorageManager& storage)
    : cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, CLOCK_SOURCE_TABLE), mDriver(driver) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mClockSource = storage.AllocateBBSRAM(sizeof(ULONG));
  mHighJitterMode = storage.AllocateBBSRAM(1);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME, [&] {
    nChannelObjects::WriteStored<ULONG>(mClockSource, CLOCK_SOURCE_INTERNAL);
    nChannelObjects::WriteStoredFlag(mHighJitterMode, false);
  });
}

eClockSource cClockSourceSelector::GetClockSource() const {
  return eClockSource(nChannelObjects::ReadStored<ULONG>(mClockSource));
}

bool cClockSourceSelector::GetHighJitterMode() const { return nChannelObjects::ReadStoredFlag(mHighJitterMode); }

void cClockSourceSelector::Initialise() {
  mDriver->SetClkConfigByte(GetClockSource());
  mDriver->SetHighJitterMode(GetHighJitterMode());
}

// The initial values matter: a reply is written with the current version, and a version 1 block
// leaves mMode at 0.
struct cClockSourceSelector::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  UBYTE mSource = 0;
  UBYTE mMode = 0;
};

// Serves both directions, so reading and replying cannot drift apart. The version comes first
// because it decides whether a mode byte follows: [1, 2] is complete, while version 2 needs [2, 2,
// 0].
void cClockSourceSelector::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {1, STATUS_VERSION}, "cClockSourceSelector - Unexpected Version Number");
  codec.Byte(status.mSource);
  if (status.mVersion >= 2) codec.Byte(status.mMode);
}

void cClockSourceSelector::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mSource = UBYTE(GetClockSource());
  status.mMode = BoolToUBYTE(GetHighJitterMode());
  cStatusCodec::Reply(*this, request, Layout, status);
}

bool cClockSourceSelector::CheckSource(UBYTE source, bool inform) {
  if (source <= HIGHEST_SOURCE) return true;
  ERR_TRACE("%s: clock source %d refused", GetName(), int(source));
  if (inform) InformParameter(M_CLOCK_SOURCE);
  return false;
}

void cClockSourceSelector::SetStoredStatus(const cVIDurMessage& message, bool) {
  const VX_NET_DATA_SCALE length = message.GetLength();
  // An empty message counts as version 0 here, passes the length test below and is left to the
  // codec.
  const UBYTE version = length > 0 ? message.GetDataBufferUBYTE(0) : 0;
  if ((version == 1 && length > 2) || (version == STATUS_VERSION && length > 3)) {
    ERR_TRACE("%s: status version %d of %d bytes, dropped", GetName(), int(version), int(length));
    return;
  }
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  // The source is compared first, so an unchanged one causes no store, driver call or inform. A
  // refused source does not end the recall: the mode below is still applied.
  if (status.mSource != GetClockSource() && CheckSource(status.mSource, true)) {
    nChannelObjects::WriteStored<ULONG>(mClockSource, status.mSource);
    mDriver->SetClkConfigByte(eClockSource(status.mSource));
    InformParameter(M_CLOCK_SOURCE);
  }
  // Both sides are compared as flags, so a mode byte of 5 equals a stored 1 and changes nothing.
  if (status.mVersion >= 2 && (status.mMode != 0) != GetHighJitterMode()) {
    nChannelObjects::WriteStoredFlag(mHighJitterMode, status.mMode != 0);
    mDriver->SetHighJitterMode(status.mMode != 0);
    InformParameter(M_HIGH_JITTER_MODE);
  }
}

cParameterObject::eSetResult cClockSourceSelector::SetParameter(const sParameter& parameter,
                                                                const sParameterValue& value, cVIDurMessage& message,
                                                                eParameterOrigin) {
  if (parameter.Kind() == M_CLOCK_SOURCE) {
    // Refused: everyone, the sender too, hears the source in use.
    if (!CheckSource(value.Byte(), false)) return InformHeldValue(parameter, message);
    nChannelObjects::WriteStored<ULONG>(mClockSource, value.Byte());
    mDriver->SetClkConfigByte(eClockSource(value.Byte()));
  } else {
    // Any non-zero byte is stored as 1. Unlike a status recall, a set is not compared with the
    // held value, so repeating it calls the driver again.
    nChannelObjects::WriteStoredFlag(mHighJitterMode, value.Byte() != 0);
    mDriver->SetHighJitterMode(value.Byte() != 0);
  }
  return PARAMETER_INFORM;
}

bool cClockSourceSelector::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  if (parameter.Kind() == M_CLOCK_SOURCE)
    nParameterValue::SetUBYTE(value, UBYTE(GetClockSource()));
  else
    nParameterValue::SetUBYTE(value, BoolToUBYTE(GetHighJitterMode()));
  return true;
}

// --- "PLL Locked"

cPLLStatusDriver::cPLLStatusDriver(cClockSourceSelectorDriver* driver)
    : cSwitchBaseDriver(OBJECT_NAME, true), mDriver(driver) {}

UBYTE cPLLStatusDriver::ReadSwitch() { return mDriver->GetPLLLocked() ? 1 : 0; }

void cPLLStatusDriver::WriteSwitch(UBYTE) { ERR_TRACE("PLL Locked should be read only"); }

// --- Driver

cClockSourceSelectorDriver::cClockSourceSelectorDriver(cNonVolatileStorageManager& storage)
    : mConfigChanged(false),
      mClockSourceChanged(false),
      mJitterModeChanged(false),
      mHighJitterMode(false),
      mInternalClock(true),
      mPLLState(0) {
  cSyscallLocker lock;
  mSelector.reset(new cClockSourceSelector(this, storage));
  mPLLStatusDriver.reset(new cPLLStatusDriver(this));
}

cClockSourceSelectorDriver::~cClockSourceSelectorDriver() {
  // Both objects hold a raw pointer to this driver, and the switch reads mPLLState through it, so
  // they go while the driver's members still exist.
  mPLLStatusDriver.reset();
  mSelector.reset();
}

void cClockSourceSelectorDriver::Initialise() { mSelector->Initialise(); }

eStageBoxSyncSource cClockSourceSelectorDriver::GetStageBoxClockSourceFromeClockSource(eClockSource source) {
  switch (source) {
    case CLOCK_SOURCE_INTERNAL:
      return SYNC_SOURCE_INTERNAL;
    case CLOCK_SOURCE_PORT_B:
      return SYNC_SOURCE_PORT_B;
    case CLOCK_SOURCE_ORVIX:
      return SYNC_SOURCE_ORVIX;
  }
  // Reached for a value outside the enum, which the unchecked cast of the stored 32 bits can
  // produce; it is traced and treated as the internal clock.
  ERR_TRACE("Invalid eClockSource");
  return SYNC_SOURCE_INTERNAL;
}

void cClockSourceSelectorDriver::SetClkConfigByte(eClockSource source) {
  if (GetStageBoxClockSourceFromeClockSource(source) == SYNC_SOURCE_INTERNAL) {
    mInternalClock = true;
    mPLLState = PLL_LOCKED;
  } else {
    // mPLLState keeps its last value here until the derived driver refreshes it.
    mInternalClock = false;
  }
  // The flags come after mInternalClock and mPLLState, so a tick that takes a flag reads the state
  // belonging to it.
  mClockSourceChanged = true;
  mConfigChanged = true;
}

void cClockSourceSelectorDriver::SetHighJitterMode(bool on) {
  mHighJitterMode = on;
  mJitterModeChanged = true;
  mConfigChanged = true;
}
