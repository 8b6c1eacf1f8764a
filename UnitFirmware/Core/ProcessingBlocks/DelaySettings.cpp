/*
 * Keeps three display-unit choices and a temperature word in battery-backed storage and serves
 * them as single parameters or as one status. The constructor reserves the block and loads it
 * between its sentinels. Received statuses and defaults both go through Apply, which stores the
 * four values and then informs about them, while a single change is stored by SetParameter, which
 * returns PARAMETER_INFORM. Nothing here converts a delay or uses the temperature.
 */
#include "DelaySettings.h"

#include "Channels/ObjectMessages.h"
#include "NonVolatileStorage.h"
#include "ObjectNames.h"
#include "StatusCodec.h"

using namespace nChannelObjects;

namespace {
// Settable but without the recallable flag, in line with StatusMethods(), which leaves out method
// 14.
const UBYTE SETTABLE = PARAMETER_SETTABLE;
const sParameterRow DELAY_SETTINGS_PARAMETERS[] = {
    ParameterRow(cDelaySettings::METHOD_INPUT_UNITS, 1, PARAMETER_UBYTE, SETTABLE),
    ParameterRow(cDelaySettings::METHOD_ZONE_UNITS, 1, PARAMETER_UBYTE, SETTABLE),
    ParameterRow(cDelaySettings::METHOD_XOVER_UNITS, 1, PARAMETER_UBYTE, SETTABLE),
    ParameterRow(cDelaySettings::METHOD_TEMPERATURE, 2, PARAMETER_UWORD, SETTABLE),
};
const cParameterTable DELAY_SETTINGS_TABLE(DELAY_SETTINGS_PARAMETERS);
}  // namespace

const char* const cDelaySettings::OBJECT_NAME = nObjectNames::DELAY_SETTINGS;

void cDelaySettings::StatusLayout(cStatusCodec& codec, sStatus& status) {
  // The field order is the message format: four single bytes and one word make 1 + 1 + 1 + 1 + 2 =
  // 6 bytes, which must stay equal to STATUS_LENGTH.
  codec.Version(status.mVersion, {STATUS_VERSION}, "Mismatched version numbers");
  codec.Byte(status.mInputUnits);
  codec.Byte(status.mZoneUnits);
  codec.Byte(status.mXOverUnits);
  codec.Word(status.mTemperature);
}

cDelaySettings::cDelaySettings(cNonVolatileStorageManager& storage)
    : cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, DELAY_SETTINGS_TABLE) {
  // The order of these calls sets the stored layout, so moving or resizing one changes where
  // values kept from an earlier run are found.
  UBYTE* startSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mInputUnits = storage.AllocateBBSRAM(sizeof(ULONG));
  mZoneUnits = storage.AllocateBBSRAM(sizeof(ULONG));
  mXOverUnits = storage.AllocateBBSRAM(sizeof(ULONG));
  mTemperature = storage.AllocateBBSRAM(sizeof(UWORD));
  UBYTE* endSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  storage.LoadSentinelBlock(startSentinel, START_SENTINEL, endSentinel, END_SENTINEL, OBJECT_NAME, [&] {
    // An sStatus starts with temperature 0, so the default has to be put in before Apply; the
    // units stay at 0.
    sStatus defaults;
    defaults.mTemperature = DEFAULT_TEMPERATURE;
    Apply(defaults);
  });
}

UBYTE* cDelaySettings::Units(VX_NET_DATA_SCALE method) const {
  switch (method) {
    case METHOD_INPUT_UNITS:
      return mInputUnits;
    case METHOD_ZONE_UNITS:
      return mZoneUnits;
    // Any other method yields the crossover pointer, so callers must sort out the temperature and
    // unknown methods first.
    default:
      return mXOverUnits;
  }
}

cDelaySettings::sStatus cDelaySettings::GetState() const {
  sStatus status;
  // The units take 32 bits in storage but one byte in messages, so only the low byte is reported.
  status.mInputUnits = UBYTE(ReadStored<ULONG>(mInputUnits));
  status.mZoneUnits = UBYTE(ReadStored<ULONG>(mZoneUnits));
  status.mXOverUnits = UBYTE(ReadStored<ULONG>(mXOverUnits));
  status.mTemperature = ReadStored<UWORD>(mTemperature);
  return status;
}

void cDelaySettings::Apply(const sStatus& status) {
  WriteStored<ULONG>(mInputUnits, status.mInputUnits);
  WriteStored<ULONG>(mZoneUnits, status.mZoneUnits);
  WriteStored<ULONG>(mXOverUnits, status.mXOverUnits);
  WriteStored<UWORD>(mTemperature, status.mTemperature);
  // Informing starts after all four writes, so a listener that reads back finds the complete new
  // set. Unchanged values are announced too.
  for (VX_NET_DATA_SCALE method : {METHOD_INPUT_UNITS, METHOD_ZONE_UNITS, METHOD_XOVER_UNITS, METHOD_TEMPERATURE})
    InformParameter(method);
}

void cDelaySettings::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  // A message that fails to decode leaves the stored values untouched.
  if (cStatusCodec::Read(message, GetName(), StatusLayout, status)) Apply(status);
}

void cDelaySettings::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status = GetState();
  cStatusCodec::Reply(*this, request, StatusLayout, status, STATUS_LENGTH);
}

void cDelaySettings::LoadStatusDefaults() {
  sStatus defaults;
  defaults.mTemperature = DEFAULT_TEMPERATURE;
  Apply(defaults);
}

cParameterObject::eSetResult cDelaySettings::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                          cVIDurMessage&, eParameterOrigin) {
  if (parameter.mMethod == METHOD_TEMPERATURE)
    WriteStored<UWORD>(mTemperature, value.Word());
  else
    WriteStored<ULONG>(Units(parameter.mMethod), value.Byte());
  return PARAMETER_INFORM;
}

bool cDelaySettings::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  if (parameter.mMethod == METHOD_TEMPERATURE) {
    nParameterValue::SetUWORD(value, ReadStored<UWORD>(mTemperature));
    return true;
  }
  // Needed because Units() would answer an unknown method with the crossover value.
  if (parameter.mMethod < METHOD_INPUT_UNITS || parameter.mMethod > METHOD_XOVER_UNITS) return false;
  nParameterValue::SetUBYTE(value, UBYTE(ReadStored<ULONG>(Units(parameter.mMethod))));
  return true;
}
