/*
 * Publishes an expansion port's stereo links, link flags and expander records as network
 * parameters, and does the same for the single setting of a remote digital input or output pair.
 * Settings live in battery-backed memory between two sentinels and are restored by the
 * constructors. Expander changes arrive as atomic flags from other threads; ActionTick turns them
 * into messages built from the driver's current record. Scene blocks go through one Layout
 * function per class for both reading and writing, and mTracking is told of changes so that an
 * unchanged block need not be sent again.
 */
#include "Orvix/TerrixNetObject.h"

#include "DirectOutputs/OutputDriverBase.h"
#include "InputStages/InputDriverBase.h"
#include "NonVolatileStorage.h"
#include "Orvix/TerrixDriverBase.h"
#include "StatusCodec.h"
#include "Trace.h"

using namespace nChannelObjects;

namespace {

const UBYTE RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;

// The rows must agree with the method constants in the header: 20 stereo links from 4096, the
// local status at 4116, then one 32-byte status for each position. The status rows carry no access
// flags, which makes them read only.
const sParameterRow PORT_PARAMETERS[] = {
    {cTerrixNetObject::METHOD_STEREO_LINK, cTerrixNetObject::CHANNEL_PAIRS, cTerrixNetObject::METHOD_STEREO_LINK, 0, 0,
     0, 1, PARAMETER_BOOL, RECALLABLE},
    ParameterRow(cTerrixNetObject::METHOD_LOCAL_STATUS, cTerrixNetObject::LOCAL_STATUS_LENGTH, PARAMETER_BYTES, 0),
    {cTerrixNetObject::METHOD_DEVICE_STATUS, ZOZER_POSITIONS, cTerrixNetObject::METHOD_DEVICE_STATUS, 0, 0, 0,
     cTerrixNetObject::DEVICE_STATUS_LENGTH, PARAMETER_BYTES, 0},
};
const cParameterTable PORT_TABLE(PORT_PARAMETERS);

const VX_NET_DATA_SCALE METHOD_PAIR_VALUE = 4096;
const sParameterRow INPUT_PARAMETERS[] = {ParameterRow(METHOD_PAIR_VALUE, 1, PARAMETER_BOOL, RECALLABLE)};
const cParameterTable INPUT_TABLE(INPUT_PARAMETERS);
const sParameterRow OUTPUT_PARAMETERS[] = {ParameterRow(METHOD_PAIR_VALUE, 1, PARAMETER_UBYTE, RECALLABLE)};
const cParameterTable OUTPUT_TABLE(OUTPUT_PARAMETERS);

// Stores the most significant byte first, whatever the processor's byte order: 0x22334455 becomes
// 22 33 44 55.
void PutULONG(UBYTE* at, ULONG value) {
  at[0] = UBYTE(value >> 24);
  at[1] = UBYTE(value >> 16);
  at[2] = UBYTE(value >> 8);
  at[3] = UBYTE(value);
}

}  // namespace

// ---- port object ----

struct cTerrixNetObject::sStatus {
  UBYTE mVersion = TERRIX_NET_OBJECT_VERSION1;
  bool mLinks[CHANNEL_PAIRS] = {};
};

// The order of these calls is the byte order of the status block, for reading and writing alike. A
// change here needs a new version number, and STATUS_LENGTH must follow.
void cTerrixNetObject::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {TERRIX_NET_OBJECT_VERSION1}, "Mismatched version numbers");
  for (bool& link : status.mLinks) codec.Flag(link);
}

cTerrixNetObject::cTerrixNetObject(cNonVolatileStorageManager& storage, cTerrixDriverBase* driver, const char* name)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, PORT_TABLE, true), mDriver(driver) {
  // Members of an atomic array have no dependable initial value before C++20, so each one is set
  // before a tick can test it.
  for (std::atomic<bool>& changed : mPositionChanged) changed = false;
  // Sentinel, flags and sentinel are reserved in this order so that the two sentinels enclose the
  // data. The lambda supplies the default contents, with every pair unlinked.
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mStereoLinks = storage.AllocateBBSRAM(CHANNEL_PAIRS);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name, [&] {
    for (int pair = 0; pair < CHANNEL_PAIRS; ++pair) WriteStoredFlag(mStereoLinks + pair, false);
  });
  mTracking.Changed();
}

// Only raises a flag, so it can be called from any thread. Several changes before the next tick
// merge into one message, and positions out of range are ignored.
void cTerrixNetObject::TerrixDeviceStatusChanged(UBYTE position) {
  if (position < ZOZER_POSITIONS) mPositionChanged[position] = true;
}

void cTerrixNetObject::TerrixLocalStatusChanged() { mLocalStatusChanged = true; }

bool cTerrixNetObject::GetStereoLink(UBYTE pair) const {
  if (pair >= CHANNEL_PAIRS) {
    ERR_TRACE("ChannelPair = %d out-of-range", pair);
    return false;
  }
  return ReadStoredFlag(mStereoLinks + pair);
}

// Stores the link and marks the scene data changed, but sends no message to listeners. A network
// write goes through SetParameter instead, which asks for one by returning PARAMETER_INFORM.
void cTerrixNetObject::SetStereoLink(UBYTE pair, bool linked) {
  if (pair >= CHANNEL_PAIRS) {
    ERR_TRACE("ChannelPair = %d out-of-range", pair);
    return;
  }
  WriteStoredFlag(mStereoLinks + pair, linked);
  mTracking.Changed();
}

// Packs one expander record into the fixed 32 bytes of METHOD_DEVICE_STATUS. It can also call back
// into the driver, so building the message is more than a read.
void cTerrixNetObject::BuildDeviceStatusMessage(UBYTE position, cVIDurMessage& message,
                                                const sDiscoveredZozerDevice& device) {
  UBYTE bytes[DEVICE_STATUS_LENGTH] = {};
  bytes[0] = position;
  // The high part has 16 bits but takes four bytes, so bytes 1 and 2 are zero: high 0x0011 and low
  // 0x22334455 give 00 00 00 11 22 33 44 55.
  PutULONG(bytes + 1, device.mMacAddress.mHigh);
  PutULONG(bytes + 5, device.mMacAddress.mLow);
  bytes[9] = BoolToUBYTE(device.mState == sDiscoveredZozerDevice::PRESENT);
  // 255 stands for a record without a known board.
  bytes[10] = device.mBoard ? device.mBoard->mBoardId : 255;
  bytes[11] = device.mDeviceId;
  bytes[12] = device.mLink;
  bytes[13] = device.mSlotTag;
  bytes[14] = UBYTE(device.mUpdateState);
  bytes[15] = BoolToUBYTE(device.mLocked);
  bytes[16] = BoolToUBYTE(device.mPSU1Good);
  bytes[17] = BoolToUBYTE(device.mPSU2Good);
  for (int k = 0; k < 4; ++k) {
    bytes[18 + k] = BoolToUBYTE(device.mLinkFlags[k]);
    bytes[22 + k] = device.mCardTypes[k];
  }
  bytes[26] = BoolToUBYTE(device.mThruMode);
  bytes[27] = BoolToUBYTE(device.mPQActive);
  bytes[28] = device.mAdditionalStatus;
  bytes[29] = device.mFirstInputPort;
  bytes[30] = device.mFirstOutputPort;
  bytes[31] = UBYTE(device.ProductType());
  nParameterValue::SetBytes(message, bytes, DEVICE_STATUS_LENGTH);
  message.mMethod = METHOD_DEVICE_STATUS + position;
  // Tells the driver that update state 3 has been put in a message. A network read of the
  // parameter triggers this as well as a tick, because both use this builder.
  if (device.mUpdateState == 3 && mDriver) mDriver->UpdateCompleteStateSent(position);
}

void cTerrixNetObject::BuildLocalStatusMessage(cVIDurMessage& message) const {
  UBYTE bytes[LOCAL_STATUS_LENGTH] = {};
  // Without a driver every link is reported down.
  for (UBYTE link = 0; link < LOCAL_STATUS_LENGTH; ++link)
    bytes[link] = BoolToUBYTE(mDriver && mDriver->GetLinkUp(link));
  nParameterValue::SetBytes(message, bytes, LOCAL_STATUS_LENGTH);
  message.mMethod = METHOD_LOCAL_STATUS;
}

void cTerrixNetObject::ActionTick() {
  // Flags raised while there is no driver stay pending.
  if (!mDriver) return;
  for (UBYTE position = 0; position < ZOZER_POSITIONS; ++position) {
    // The flag is cleared before the record is fetched. A change that comes in during the fetch
    // raises it again and is sent on the next tick; clearing it afterwards could lose that change.
    if (!mPositionChanged[position].exchange(false)) continue;
    sDiscoveredZozerDevice device = mDriver->GetDeviceDetails(position);
    mDriver->NewDeviceStatus(device);
    cVIDurMessage message;
    BuildDeviceStatusMessage(position, message, device);
    InformOwnValue(message, METHOD_DEVICE_STATUS + position);
  }
  if (mLocalStatusChanged.exchange(false)) {
    cVIDurMessage message;
    BuildLocalStatusMessage(message);
    InformOwnValue(message, METHOD_LOCAL_STATUS);
  }
}

bool cTerrixNetObject::HandleMethod(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  // Covers the local status and all position statuses, 4116 to 4126. Returning true claims the
  // message, so a write to them goes no further.
  if (method >= METHOD_LOCAL_STATUS && method < METHOD_DEVICE_STATUS + ZOZER_POSITIONS) {
    ERR_TRACE("%s: parameter %d is read only; message from connection %d dropped", GetName(), int(method),
              int(message.mConnectionId));
    return true;
  }
  switch (method) {
    case M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE:
      if (!mTracking.RefuseUnchanged(*this, message)) GetStoredStatus(message);
      return true;
    case M_CURRENT_STORE_TRACKING_CHANGES:
      mTracking.SetTracking(*this, message);
      return true;
    default:
      return false;
  }
}

cParameterObject::eSetResult cTerrixNetObject::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                            cVIDurMessage&, eParameterOrigin) {
  // mFirst is the index within the row, here the channel pair: method 4099 gives pair 3.
  WriteStoredFlag(mStereoLinks + parameter.mFirst, UBYTEToBool(value.Byte()));
  mTracking.Changed();
  return PARAMETER_INFORM;
}

bool cTerrixNetObject::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case METHOD_STEREO_LINK:
      nParameterValue::SetFlag(value, ReadStoredFlag(mStereoLinks + parameter.mFirst));
      return true;
    case METHOD_LOCAL_STATUS:
      if (!mDriver) return false;
      BuildLocalStatusMessage(value);
      return true;
    case METHOD_DEVICE_STATUS: {
      if (!mDriver) return false;
      const UBYTE position = UBYTE(parameter.mFirst);
      // The cast is needed because the builder may notify the driver and so is not const, while
      // reading a parameter is.
      const_cast<cTerrixNetObject*>(this)->BuildDeviceStatusMessage(position, value, mDriver->GetDeviceDetails(position));
      return true;
    }
    default:
      return false;
  }
}

void cTerrixNetObject::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  // A block that cannot be read changes nothing.
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  for (int pair = 0; pair < CHANNEL_PAIRS; ++pair) {
    // Only pairs that differ are stored and announced, so recalling a scene that changes two links
    // sends two messages. Tracking is marked changed below even if none differ.
    if (status.mLinks[pair] == ReadStoredFlag(mStereoLinks + pair)) continue;
    WriteStoredFlag(mStereoLinks + pair, status.mLinks[pair]);
    InformOwnUBYTE(METHOD_STEREO_LINK + pair, BoolToUBYTE(status.mLinks[pair]));
  }
  mTracking.Changed();
}

void cTerrixNetObject::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  for (int pair = 0; pair < CHANNEL_PAIRS; ++pair) status.mLinks[pair] = ReadStoredFlag(mStereoLinks + pair);
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}

// Clears all pairs before announcing any, so a listener that reacts to the first message already
// finds the rest cleared. All 20 are announced, including those that were unlinked before.
void cTerrixNetObject::ResetStatus() {
  for (int pair = 0; pair < CHANNEL_PAIRS; ++pair) WriteStoredFlag(mStereoLinks + pair, false);
  mTracking.Changed();
  for (int pair = 0; pair < CHANNEL_PAIRS; ++pair) InformOwnUBYTE(METHOD_STEREO_LINK + pair, 0);
}

// ---- digital pairs ----

struct cDigitalPairObject::sStatus {
  UBYTE mVersion = 1;
  UBYTE mValue = 0;
};

void cDigitalPairObject::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {1}, "Mismatched version numbers");
  codec.Byte(status.mValue);
}

cDigitalPairObject::cDigitalPairObject(const char* name, VX_NET_DATA_SCALE parameters, const cParameterTable& table,
                                       UWORD pair)
    : cParameterObject(name, parameters, table), mPair(pair) {
  mTracking.Changed();
}

// Must be called from the constructor of the derived class, not from the base constructor: Value
// and Apply are pure virtual here and reach the derived versions only once the base is built. The
// derived class must also have set mDriver by then.
void cDigitalPairObject::Reserve(cNonVolatileStorageManager& storage, size_t size, UWORD start, UWORD end,
                                 UBYTE defaultValue) {
  UBYTE* startSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mValue = storage.AllocateBBSRAM(qint64(size));
  UBYTE* endSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  storage.LoadSentinelBlock(startSentinel, start, endSentinel, end, GetName(), [&] {
    // The default goes into the first byte and the rest are zeroed. For the four-byte output rate
    // this reads back as 3 on a little-endian processor.
    memset(mValue, 0, size);
    mValue[0] = defaultValue;
  });
  // Sends the restored value to the driver, so that the hardware matches the stored setting from
  // the start.
  Apply(Value());
}

bool cDigitalPairObject::HandleMethod(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE:
      if (!mTracking.RefuseUnchanged(*this, message)) GetStoredStatus(message);
      return true;
    case M_CURRENT_STORE_TRACKING_CHANGES:
      mTracking.SetTracking(*this, message);
      return true;
    default:
      return false;
  }
}

void cDigitalPairObject::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mValue = Value();
  // Two bytes: version and value.
  cStatusCodec::Reply(*this, request, Layout, status, 2);
}

void cDigitalPairObject::LoadStatusDefaults() {
  Apply(DefaultValue());
  InformParameter(METHOD_PAIR_VALUE);
  mTracking.Changed();
}

void cDigitalPairObject::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  // An equal value is neither applied nor announced. It still counts as a change for a digital
  // output, whose EqualStatusIsAChange returns true, but not for a digital input.
  if (status.mValue != Value()) {
    Apply(status.mValue);
    InformParameter(METHOD_PAIR_VALUE);
    mTracking.Changed();
  } else if (EqualStatusIsAChange()) {
    mTracking.Changed();
  }
}

bool cDigitalPairObject::GetParameter(const sParameter&, cVIDurMessage& value) const {
  nParameterValue::SetUBYTE(value, Value());
  return true;
}

cDigitalInput::cDigitalInput(cNonVolatileStorageManager& storage, cInputDriverBase* driver, UWORD pair,
                             const char* name)
    : cDigitalPairObject(name, 1, INPUT_TABLE, pair), mDriver(driver) {
  Reserve(storage, 1, START_SENTINEL, END_SENTINEL, 0);
}

UBYTE cDigitalInput::Value() const { return BoolToUBYTE(ReadStoredFlag(mValue)); }

// Stores first, then passes the setting on; without a driver it is only stored. Tracking and
// announcing are left to the callers, because Reserve also comes through here at start-up.
void cDigitalInput::Apply(UBYTE value) {
  WriteStoredFlag(mValue, UBYTEToBool(value));
  if (mDriver) mDriver->SetSRCBypass(GetPair(), UBYTEToBool(value));
}

cParameterObject::eSetResult cDigitalInput::SetParameter(const sParameter&, const sParameterValue& value,
                                                         cVIDurMessage&, eParameterOrigin) {
  Apply(BoolToUBYTE(value.Flag()));
  mTracking.Changed();
  return PARAMETER_INFORM;
}

cDigitalOutput::cDigitalOutput(cNonVolatileStorageManager& storage, cOutputDriverBase* driver, UWORD pair,
                               const char* name)
    : cDigitalPairObject(name, 2, OUTPUT_TABLE, pair), mDriver(driver) {
  Reserve(storage, sizeof(ULONG), START_SENTINEL, END_SENTINEL, DEFAULT_RATE);
}

// The rate is stored as a ULONG but handled as one byte, the width used by the parameter and the
// status block.
UBYTE cDigitalOutput::Value() const { return UBYTE(ReadStored<ULONG>(mValue)); }

void cDigitalOutput::Apply(UBYTE value) {
  WriteStored<ULONG>(mValue, value);
  if (mDriver) mDriver->SetSampleRate(GetPair(), static_cast<eDigitalOutputSampleRate>(value));
}

cParameterObject::eSetResult cDigitalOutput::SetParameter(const sParameter&, const sParameterValue& value,
                                                          cVIDurMessage&, eParameterOrigin) {
  Apply(value.Byte());
  mTracking.Changed();
  return PARAMETER_INFORM;
}
