/*
 * Decodes the 32-byte status of ten link positions into stored records and reports differences. A
 * message on methods 4096 to 4105 reaches DeviceStatusMessageRecieved, which compares the new
 * values with the stored record, calls the owner and the hooks around the update, and leaves the
 * result in mStatus. The query methods work on mStatus alone: they find the record whose port
 * range holds a port, then the card type behind that port. Board sizes come from the
 * TESSOR_DEVICES table, so a product type without a row there has no ports here.
 */
#include "Orvix/TerrixStatusManager.h"

#include <cstring>

#include "SystemBuilder.h"
#include "Trace.h"

namespace {
const UBYTE CARD_LINE_OUT = 2;
const UBYTE CARD_DIGITAL_IN = 3;
const UBYTE CARD_DIGITAL_OUT = 4;
const UBYTE CARD_DA88_LINE_OUT = 19;
const UBYTE CARD_DA88_MIC_LINE = 20;
const UBYTE CARD_RELLIX = 0xFE;

// Reduces a byte to 0 or 1 before comparison, so a change from 1 to 2 in a flag byte is not
// reported as a change.
bool ToBool(UBYTE value) { return value != 0; }
}  // namespace

// A parameters count below ten is raised to ten, matching the ten status methods that
// EntrypointMessage accepts.
cTerrixStatusManager::cTerrixStatusManager(cTerrixStatusManagerParent* owner, eTerrixLocation location,
                                           const char* name, UWORD parameters)
    : cNetObject(name, parameters < POSITIONS ? POSITIONS : parameters), mOwner(owner), mLocation(location) {}

void cTerrixStatusManager::CreateAssignments(const char* portObjectPath) {
  if (!portObjectPath) return;
  // Source and target methods advance together: position 9 links 4126 of the port object to 4105
  // here.
  for (UBYTE n = 0; n < POSITIONS; ++n)
    QueueParameterLink(portObjectPath, PORT_DEVICE_STATUS + n, GetName(), METHOD_DEVICE_STATUS + n, true, false, false,
                       false);
}

void cTerrixStatusManager::EntrypointMessage(cVIDurMessage& message) {
  // The range test keeps the position between 0 and 9, which DeviceStatusMessageRecieved relies on
  // when it indexes mStatus without a test of its own.
  if (message.mMethod >= METHOD_DEVICE_STATUS && message.mMethod < METHOD_DEVICE_STATUS + POSITIONS) {
    DeviceStatusMessageRecieved(UBYTE(message.mMethod - METHOD_DEVICE_STATUS), message);
    return;
  }
  cNetObject::EntrypointMessage(message);
}

void cTerrixStatusManager::DeviceStatusMessageRecieved(UBYTE n, const cVIDurMessage& message) {
  if (!HasPayload(message, DEVICE_STATUS_LENGTH)) return;
  const UBYTE* b = message.GetDataBuffer();
  // The message is decoded into a separate record first, because the steps below need old and new
  // values side by side. Bytes 0 to 8, 11 to 13, 20 and 21 are not read.
  sTerrixDeviceStatus next;
  next.mPresent = ToBool(b[9]);
  next.mBoardId = b[10];
  next.mUpdateState = b[14];
  next.mLocked = ToBool(b[15]);
  next.mPSU1Good = ToBool(b[16]);
  next.mPSU2Good = ToBool(b[17]);
  next.mLinkA = ToBool(b[18]);
  next.mLinkB = ToBool(b[19]);
  for (int k = 0; k < 4; ++k) next.mIOCardTypes[k] = b[22 + k];
  next.mThruMode = ToBool(b[26]);
  next.mPQActive = ToBool(b[27]);
  next.mAdditionalStatus = b[28];
  next.mFirstInputPort = b[29];
  next.mFirstOutputPort = b[30];
  // A byte above 13 becomes TESSOR_PRODUCT_NONE, so the enum holds only listed values and the port
  // searches skip such a record.
  next.mProductType = b[31] <= TESSOR_PRODUCT_NONE ? eTessorProductType(b[31]) : TESSOR_PRODUCT_NONE;

  sTerrixDeviceStatus& status = mStatus[n];
  // Worked out before anything is stored, since the answer is needed again after other fields have
  // been overwritten.
  const bool cardsDiffer = memcmp(status.mIOCardTypes, next.mIOCardTypes, sizeof(next.mIOCardTypes)) != 0;
  // Only presence, cards, mPQActive and mAdditionalStatus trigger the owner calls. A change of a
  // link or PSU flag alone reaches just its own hook.
  const bool announce = status.mPresent != next.mPresent || cardsDiffer || status.mPQActive != next.mPQActive ||
                        status.mAdditionalStatus != next.mAdditionalStatus;
  // The owner sees the record with its old values here, so this must stay ahead of the first
  // update. InformStatusChanging depends on an owner being set as well.
  if (announce && mOwner) {
    mOwner->TerrixDeviceStatusChanging(mLocation, status);
    InformStatusChanging(n);
  }
  // Stores the value before calling the hook. A hook therefore finds its own field new, but fields
  // handled further down still old: InformPresentChanged runs while mProductType has its previous
  // value.
  auto update = [this, n](auto& field, auto value, void (cTerrixStatusManager::*inform)(UBYTE)) {
    if (field == value) return;
    field = value;
    (this->*inform)(n);
  };
  update(status.mPresent, next.mPresent, &cTerrixStatusManager::InformPresentChanged);
  update(status.mBoardId, next.mBoardId, &cTerrixStatusManager::InformBoardIdChanged);
  update(status.mUpdateState, next.mUpdateState, &cTerrixStatusManager::InformUpdateStateChanged);
  update(status.mLocked, next.mLocked, &cTerrixStatusManager::InformLockedChanged);
  update(status.mPSU1Good, next.mPSU1Good, &cTerrixStatusManager::InformPSU1GoodChanged);
  update(status.mPSU2Good, next.mPSU2Good, &cTerrixStatusManager::InformPSU2GoodChanged);
  update(status.mLinkA, next.mLinkA, &cTerrixStatusManager::InformLinkAChanged);
  update(status.mLinkB, next.mLinkB, &cTerrixStatusManager::InformLinkBChanged);
  if (cardsDiffer) {
    memcpy(status.mIOCardTypes, next.mIOCardTypes, sizeof(next.mIOCardTypes));
    InformIOCardsChanged(n);
  }
  update(status.mThruMode, next.mThruMode, &cTerrixStatusManager::InformThruModeChanged);
  update(status.mPQActive, next.mPQActive, &cTerrixStatusManager::InformPqActiveChanged);
  update(status.mAdditionalStatus, next.mAdditionalStatus, &cTerrixStatusManager::InformAdditionalStatusChanged);
  // These three have no hook. They must be stored before TerrixDeviceStatusChanged so that the
  // owner gets a complete new record there.
  status.mFirstInputPort = next.mFirstInputPort;
  status.mFirstOutputPort = next.mFirstOutputPort;
  status.mProductType = next.mProductType;
  if (announce && mOwner) {
    mOwner->TerrixDeviceStatusChanged(mLocation, status);
    InformStatusChanged(n);
  }
}

// An unknown device is traced and gives 0, the same number as TERRIX_DEVICE_0.
UBYTE cTerrixStatusManager::GetTerrixDeviceIDFromDevice(eTerrixDevice device) {
  if (device < POSITIONS) return UBYTE(device);
  ERR_TRACE("Unknown Device %d", int(device));
  return 0;
}

// An unknown ID is traced and gives 10, one past the last device, so callers can tell it from a
// real position.
cTerrixStatusManager::eTerrixDevice cTerrixStatusManager::GetTerrixDeviceFromDeviceID(UBYTE id) {
  if (id < POSITIONS) return eTerrixDevice(id);
  ERR_TRACE("Unknown Device ID %d", id);
  return eTerrixDevice(POSITIONS);
}

// Returns the first row with this type. TESSOR_PRODUCT_NONE gives null quietly, while another type
// without a row is traced.
const sTessorDevice* cTerrixStatusManager::GetTessorDevice(eTessorProductType type) {
  if (type == TESSOR_PRODUCT_NONE) return nullptr;
  for (const sTessorDevice& row : TESSOR_DEVICES)
    if (row.mProductType == type) return &row;
  ERR_TRACE("Unhandled eTessorProductType %d", int(type));
  return nullptr;
}

UBYTE cTerrixStatusManager::GetNumberOfCards(eTessorProductType type) {
  const sTessorDevice* row = GetTessorDevice(type);
  return row && HasLocalIO(type) ? row->mCards : 0;
}

// The test of mCards prevents a division by zero. A row with 32 inputs on 4 cards gives 8 per
// card; a remainder would be dropped.
UBYTE cTerrixStatusManager::GetNumberOfInputsPerCard(eTessorProductType type) {
  const sTessorDevice* row = GetTessorDevice(type);
  return row && HasLocalIO(type) && row->mCards ? UBYTE(row->mInputs / row->mCards) : 0;
}

UBYTE cTerrixStatusManager::GetNumberOfOutputsPerCard(eTessorProductType type) {
  const sTessorDevice* row = GetTessorDevice(type);
  return row && HasLocalIO(type) && row->mCards ? UBYTE(row->mOutputs / row->mCards) : 0;
}

// These tests rest on the enum's numbers, so renumbering eTessorProductType changes their answers.
// The dual masters, 10 to 12, belong to neither group.
bool cTerrixStatusManager::IsTerrixDevice(eTessorProductType t) { return t <= 3 || t == 7 || t == 8 || t == 9; }
bool cTerrixStatusManager::IsRellixDevice(eTessorProductType t) { return t >= 4 && t <= 6; }
// TESSOR_PRODUCT_QV_HUB, number 3, is excluded, which makes the card and per-card counts above 0
// for it.
bool cTerrixStatusManager::HasLocalIO(eTessorProductType t) { return t < TESSOR_PRODUCT_NONE && t != 3; }

bool cTerrixStatusManager::IsAnalogueInputCard(UBYTE card) {
  switch (card) {
    case 1: case 7: case 9: case 10: case 11: case 13: case 16: case 17: case 18: case 20: case CARD_RELLIX:
      return true;
    default:
      return false;
  }
}
bool cTerrixStatusManager::IsDigitalInputCard(UBYTE card) { return card == CARD_DIGITAL_IN; }
bool cTerrixStatusManager::IsDigitalOutputCard(UBYTE card) { return card == CARD_DIGITAL_OUT; }
// The analogue input cards except types 7, 10 and 17.
bool cTerrixStatusManager::CardHasDigitalAssistance(UBYTE card) {
  switch (card) {
    case 1: case 9: case 11: case 13: case 16: case 18: case 20: case CARD_RELLIX:
      return true;
    default:
      return false;
  }
}

// A stored type counts only while the position is present; otherwise the answer is
// TESSOR_PRODUCT_NONE, as for a position above 9.
eTessorProductType cTerrixStatusManager::GetTessorProductType(UBYTE position) const {
  if (position >= POSITIONS) return TESSOR_PRODUCT_NONE;
  return mStatus[position].mPresent ? mStatus[position].mProductType : TESSOR_PRODUCT_NONE;
}

eTessorProductType cTerrixStatusManager::GetTessorProductType(eTerrixDevice device) const {
  return GetTessorProductType(GetTerrixDeviceIDFromDevice(device));
}

bool cTerrixStatusManager::GetIsQWPresent() const {
  return GetTessorProductType(UBYTE(8)) == TESSOR_PRODUCT_ZA4816 || GetTessorProductType(UBYTE(9)) == TESSOR_PRODUCT_ZA4816;
}

bool cTerrixStatusManager::IsDualMasterDevicePresent() const {
  const eTessorProductType type = GetTessorProductType(UBYTE(0));
  // Needs the three dual master types to stay consecutive in the enum. An absent position 0 yields
  // 13, just outside the range.
  return type >= TESSOR_PRODUCT_QW_DUAL_MASTER && type <= TESSOR_PRODUCT_RELLIX_DUAL_MASTER;
}

bool cTerrixStatusManager::AreAnyTerrixDevicesPresent() const {
  // Positions 8 and 9 are not searched, so a board there does not affect the answer.
  for (UBYTE p = 0; p < 8; ++p)
    if (mStatus[p].mPresent && IsTerrixDevice(mStatus[p].mProductType)) return true;
  return false;
}

bool cTerrixStatusManager::AreAnyRellixDevicesPresent() const {
  for (UBYTE p = 0; p < 8; ++p)
    if (mStatus[p].mPresent && IsRellixDevice(mStatus[p].mProductType)) return true;
  return false;
}

namespace {
// The same search as GetTessorDevice but without the trace, as the port searches call it for
// present records on each query.
const sTessorDevice* Board(const cTerrixStatusManager::sTerrixDeviceStatus& status) {
  if (status.mProductType == TESSOR_PRODUCT_NONE) return nullptr;
  for (const sTessorDevice& row : TESSOR_DEVICES)
    if (row.mProductType == status.mProductType) return &row;
  return nullptr;
}
}  // namespace

const cTerrixStatusManager::sTerrixDeviceStatus* cTerrixStatusManager::GetDeviceStatusForInputPortNumber(UBYTE port) const {
  for (const sTerrixDeviceStatus& status : mStatus) {
    const sTessorDevice* board = status.mPresent ? Board(status) : nullptr;
    // The range is half open: a first port of 32 with 16 inputs covers 32 to 47. The sum is an
    // int, so 250 plus 16 gives 266 and does not wrap. If ranges overlap, the lowest position
    // wins.
    if (board && port >= status.mFirstInputPort && port < status.mFirstInputPort + board->mInputs) return &status;
  }
  return nullptr;
}

const cTerrixStatusManager::sTerrixDeviceStatus* cTerrixStatusManager::GetDeviceStatusForOutputPortNumber(UBYTE port) const {
  for (const sTerrixDeviceStatus& status : mStatus) {
    const sTessorDevice* board = status.mPresent ? Board(status) : nullptr;
    if (board && port >= status.mFirstOutputPort && port < status.mFirstOutputPort + board->mOutputs) return &status;
  }
  return nullptr;
}

// Gives the card type, not the slot. With 8 inputs per card and a first port of 64, port 75 is
// slot 11 / 8 = 1, so mIOCardTypes[1] is returned. The record must be one found for this port and
// direction, because a port slightly below the first would also divide to slot 0.
int cTerrixStatusManager::CardOfPort(const sTerrixDeviceStatus& status, UBYTE port, bool input) {
  const UBYTE perCard = input ? GetNumberOfInputsPerCard(status.mProductType) : GetNumberOfOutputsPerCard(status.mProductType);
  if (perCard == 0) return -1;
  const int card = (port - (input ? status.mFirstInputPort : status.mFirstOutputPort)) / perCard;
  return card >= 0 && card < 4 ? status.mIOCardTypes[card] : -1;
}

bool cTerrixStatusManager::IsDeviceConnected(UWORD sourceNumber) const {
  // The high byte is dropped: source 0x0723 asks for port 0x23, which is 35.
  return GetDeviceStatusForInputPortNumber(UBYTE(sourceNumber & 0xFF)) != nullptr;
}

bool cTerrixStatusManager::IsAnalogueInputCardForChannel(UBYTE port) const {
  const sTerrixDeviceStatus* status = GetDeviceStatusForInputPortNumber(port);
  const int card = status ? CardOfPort(*status, port, true) : -1;
  return card >= 0 && IsAnalogueInputCard(UBYTE(card));
}

bool cTerrixStatusManager::IsDigitalInputCardForChannel(UBYTE port) const {
  const sTerrixDeviceStatus* status = GetDeviceStatusForInputPortNumber(port);
  const int card = status ? CardOfPort(*status, port, true) : -1;
  return card >= 0 && IsDigitalInputCard(UBYTE(card));
}

bool cTerrixStatusManager::IsInputConnected(UBYTE port) const {
  const sTerrixDeviceStatus* status = GetDeviceStatusForInputPortNumber(port);
  if (!status) return false;
  // Only QV32 and QV88 boards need a suitable card in the slot. Other boards count as connected
  // once their range holds the port.
  if (status->mProductType != TESSOR_PRODUCT_QV32 && status->mProductType != TESSOR_PRODUCT_QV88) return true;
  const int card = CardOfPort(*status, port, true);
  return card >= 0 && (IsAnalogueInputCard(UBYTE(card)) || IsDigitalInputCard(UBYTE(card)));
}

bool cTerrixStatusManager::IsOutputConnected(UBYTE port) const {
  const sTerrixDeviceStatus* status = GetDeviceStatusForOutputPortNumber(port);
  if (!status) return false;
  const int card = CardOfPort(*status, port, false);
  // The accepted card types differ by board: 2 or 4 on a QV32, 19 or 20 on a QV88. An empty result
  // of -1 matches none of them.
  if (status->mProductType == TESSOR_PRODUCT_QV32) return card == CARD_LINE_OUT || card == CARD_DIGITAL_OUT;
  if (status->mProductType == TESSOR_PRODUCT_QV88) return card == CARD_DA88_LINE_OUT || card == CARD_DA88_MIC_LINE;
  return true;
}

bool cTerrixStatusManager::IsDigitalOutput(int port) const {
  // Checked before the cast to UBYTE, where 260 would turn into port 4.
  if (port < 0 || port > 0xFF) return false;
  const sTerrixDeviceStatus* status = GetDeviceStatusForOutputPortNumber(UBYTE(port));
  return status && CardOfPort(*status, UBYTE(port), false) == CARD_DIGITAL_OUT;
}

bool cTerrixStatusManager::IsAudioSourcedFromTerrixLocation(eTerrixLocation location, UBYTE sourceType) {
  return (sourceType == SOURCE_TYPE_PORT_B && location == TERRIX_LOCATION_PORT_B) ||
         (sourceType == SOURCE_TYPE_ORVIX_PORT && location == TERRIX_LOCATION_UNIT);
}

void cTerrixStatusManager::GetSocketTypes(ULONG types[REMOTE_INPUTS]) const {
  for (int port = 0; port < REMOTE_INPUTS; ++port) {
    // Value 0 covers both a port without a device and a card that is neither kind of input.
    if (IsAnalogueInputCardForChannel(UBYTE(port)))
      types[port] = 2;
    else if (IsDigitalInputCardForChannel(UBYTE(port)))
      types[port] = 1;
    else
      types[port] = 0;
  }
}
