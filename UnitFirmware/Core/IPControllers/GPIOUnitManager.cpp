#include "GPIOUnitManager.h"

#include <cstdio>
#include <cstring>

#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "SoftControlStatusFields.h"
#include "SoftSwitchControl.h"
#include "SystemBuilder.h"
#include "Trace.h"

namespace {
typedef cGPIOUnitManager G;

const UWORD START_SENTINEL = 0xAA43;
const UWORD END_SENTINEL = 0x13CC;
const int RECORD = cSoftControlSetting::RECORD_SIZE;

enum eKind { KIND_INPUT_STATE = 1, KIND_OUTPUT_STATE, KIND_PRESS, KIND_RELEASE, KIND_OUTPUT_SETTING, KIND_STATIC_ON };
const sParameterRow GPIO_ROWS[] = {
    ParameterRow(cIPCtlrManagerBase::PARAMETER_UNIT_NAME, 1, PARAMETER_TEXT, PARAMETER_SETTABLE),
    ParameterRow(cIPCtlrManagerBase::PARAMETER_NETWORK_SETTINGS, sIPCtlrNetworkSettings::WIRE_SIZE, PARAMETER_BYTES,
                 PARAMETER_SETTABLE),
    {G::PARAMETER_INPUT_STATES, G::IO, KIND_INPUT_STATE, 0, 0, 0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
    {G::PARAMETER_OUTPUT_STATES, G::IO, KIND_OUTPUT_STATE, 0, 0, 0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
    {G::PARAMETER_PRESS_SETTINGS, G::IO, KIND_PRESS, 0, 0, 0, 1, PARAMETER_BYTES, PARAMETER_SETTABLE},
    {G::PARAMETER_RELEASE_SETTINGS, G::IO, KIND_RELEASE, 0, 0, 0, 1, PARAMETER_BYTES, PARAMETER_SETTABLE},
    {G::PARAMETER_OUTPUT_SETTINGS, G::IO, KIND_OUTPUT_SETTING, 0, 0, 0, 1, PARAMETER_BYTES, PARAMETER_SETTABLE},
    {G::PARAMETER_STATIC_ON, G::IO, KIND_STATIC_ON, 0, 0, 0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
};
const cParameterTable GPIO_TABLE(GPIO_ROWS);

cSoftControlSetting StaticLED(bool on) {
  UBYTE record[RECORD] = {};
  record[0] = cSoftControlSetting::STATIC_LED;
  record[4] = on ? 1 : 0;
  cSoftControlSetting setting;
  setting.FromRecord(record);
  return setting;
}
}  // namespace

void cGPIOUnitManager::Layout(cStatusCodec& codec, sStatus& status) {
  if (!codec.Version(status.mVersion, {STATUS_VERSION}, "Version number mismatch, Version  = %u")) return;
  SoftControlSettingRun(codec, status.mSettings, SETTINGS, status.mSixtyFourInputs);
}

cGPIOUnitManager::cGPIOUnitManager(cIPCtlrHolderEvents* holder, const char* name, eIPControllerManagerType type,
                                   UBYTE index, cNonVolatileStorageManager& storage,
                                   VX_NET_DATA_SCALE numberOfParameters, cMixerConfigurationBase& configuration,
                                   UWORD countdown)
    : cIPCtlrManagerBase(holder, name, type, index, storage, numberOfParameters, configuration, countdown, GPIO_TABLE),
      mRecords(nullptr) {
  std::snprintf(mLabel, sizeof(mLabel), "%s %d", "GPIO -", int(index) + 1);
  LoadFromNonVolatileStorage(storage);
  CreateSoftSwitches();
  CreateSoftLEDs();
}

cGPIOUnitManager::~cGPIOUnitManager() {
  for (int n = 0; n < IO; ++n) {
    mPress[n].reset();
    mRelease[n].reset();
    mLEDs[n].reset();
  }
}

// --- Storage

bool cGPIOUnitManager::LoadFromNonVolatileStorage(cNonVolatileStorageManager& storage) {
  UBYTE* start = storage.AllocateBBSRAM(2);
  mRecords = storage.AllocateBBSRAM(SETTINGS * RECORD);
  UBYTE* end = storage.AllocateBBSRAM(2);
  const bool correct = storage.LoadSentinelBlock(start, START_SENTINEL, end, END_SENTINEL, GetName());
  for (int r = 0; r < SETTINGS; ++r) {
    UBYTE* record = mRecords + r * RECORD;
    cSoftControlSetting setting;
    // A record of an unknown function is taken as unused as well.
    if (!correct || !setting.FromRecord(record) || setting.GetFunction() == 0) {
      setting.SetUnused("");
      setting.ToRecord(record);
    }
    mSettings[r] = cUnitSoftControlSetting(setting);
  }
  return correct;
}

bool cGPIOUnitManager::StoreSetting(int record, const cSoftControlSetting& setting) {
  if (mSettings[record] == setting) return false;
  mSettings[record] = cUnitSoftControlSetting(setting);
  setting.ToRecord(mRecords + record * RECORD);
  return true;
}

bool cGPIOUnitManager::SixtyFourInputs() const { return mConfiguration && mConfiguration->GetMaxInputs() >= 64; }

// --- Soft controls

void cGPIOUnitManager::CreateSoftSwitch(UBYTE input, bool press) {
  tOwned<cSoftSwitchControl>& slot = press ? mPress[input] : mRelease[input];
  slot.reset();
  const cUnitSoftControlSetting& setting = mSettings[(press ? PRESS : RELEASE) + input];
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(name, sizeof(name), press ? "%s Soft Switch Press %02d - Type = %02d" : "%s Soft Switch Release %02d - Type = %02d",
                mLabel, input + 1, int(setting.GetFunction()));
  slot.reset(setting.CreateSoftControl(name, press, GetName(), *mConfiguration, nullptr, nullptr,
                                       cUnitSoftControlSetting::NO_PANEL_KEY));
}

void cGPIOUnitManager::CreateSoftLED(UBYTE output) {
  mLEDs[output].reset();
  const cUnitSoftControlSetting& setting = mSettings[OUTPUT + output];
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(name, sizeof(name), "%s Soft LED %02d - Type = %02d", mLabel, output + 1, int(setting.GetFunction()));
  char switchName[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(switchName, sizeof(switchName), "%s Soft Switch Press %02d - Type = %02d", mLabel, output + 1,
                int(mSettings[PRESS + output].GetFunction()));
  mLEDs[output].reset(setting.CreateSoftLED(name, switchName, GetName(), UWORD(PARAMETER_OUTPUT_STATES + output),
                                            *mConfiguration));
}

void cGPIOUnitManager::CreateSoftSwitches() {
  for (UBYTE n = 0; n < IO; ++n) {
    CreateSoftSwitch(n, true);
    CreateSoftSwitch(n, false);
  }
}

void cGPIOUnitManager::CreateSoftLEDs() {
  for (UBYTE n = 0; n < IO; ++n) CreateSoftLED(n);
}

void cGPIOUnitManager::NewMixerConfiguration() {
  CreateSoftSwitches();
  CreateSoftLEDs();
}

void cGPIOUnitManager::NewSoftSwitchPressSetting(UBYTE input, const cSoftControlSetting& setting) {
  if (input < IO && StoreSetting(PRESS + input, setting)) CreateSoftSwitch(input, true);
}

void cGPIOUnitManager::NewSoftSwitchReleaseSetting(UBYTE input, const cSoftControlSetting& setting) {
  if (input < IO && StoreSetting(RELEASE + input, setting)) CreateSoftSwitch(input, false);
}

void cGPIOUnitManager::NewSoftLEDSetting(UBYTE output, const cSoftControlSetting& setting) {
  if (output < IO && StoreSetting(OUTPUT + output, setting)) CreateSoftLED(output);
}

bool cGPIOUnitManager::IsStaticOnLED(UBYTE output) const {
  if (output >= IO) return false;
  const cUnitSoftControlSetting& setting = mSettings[OUTPUT + output];
  return setting.GetFunction() == cSoftControlSetting::STATIC_LED && setting.GetStaticLEDData().mColour == 1;
}

void cGPIOUnitManager::LEDSettingFromMessage(UBYTE output, const cSoftControlSetting& setting) {
  const bool before = IsStaticOnLED(output);
  NewSoftLEDSetting(output, setting);
  const bool after = IsStaticOnLED(output);
  if (after != before) InformOwnUBYTE(PARAMETER_STATIC_ON + output, after ? 1 : 0);
}

void cGPIOUnitManager::CCStaticLEDSettingFromMessage(UBYTE output, bool state) {
  if (state == IsStaticOnLED(output)) return;
  NewSoftLEDSetting(output, StaticLED(state));
  InformParameter(PARAMETER_OUTPUT_SETTINGS + output);
}

// --- Links to the box

void cGPIOUnitManager::Link(const char* sourcePath, VX_NET_DATA_SCALE sourceMethod, const char* destinationPath,
                            VX_NET_DATA_SCALE destinationMethod) {
  QueueParameterLink(sourcePath, sourceMethod, destinationPath, destinationMethod, true, false, false, false,
                     LinkFailedHandler());
}

void cGPIOUnitManager::CreateAssignments() {
  for (int n = 1; n <= IO; ++n) {
    char box[MAX_OBJECT_PATH_LENGTH + 1];
    std::snprintf(box, sizeof(box), "%s/IP Controller Soft Switch %02d", GetTargetHostName(), n);
    Link(box, 4096, GetName(), VX_NET_DATA_SCALE(4097 + n));
    std::snprintf(box, sizeof(box), "%s/IP Controller Soft LED %02d", GetTargetHostName(), n);
    Link(GetName(), VX_NET_DATA_SCALE(4105 + n), box, 4096);
  }
}

// --- Messages

cParameterObject::eSetResult cGPIOUnitManager::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                            cVIDurMessage& message, eParameterOrigin origin) {
  const UBYTE n = UBYTE(parameter.mFirst);
  switch (parameter.Kind()) {
    case KIND_INPUT_STATE: {
      const bool state = value.Byte() != 0;
      if (mPress[n]) mPress[n]->SwitchStateChanged(state);
      if (mRelease[n]) mRelease[n]->SwitchStateChanged(state);
      return PARAMETER_INFORM;
    }
    case KIND_OUTPUT_STATE:
      return PARAMETER_INFORM;
    case KIND_PRESS:
    case KIND_RELEASE:
    case KIND_OUTPUT_SETTING: {
      cSoftControlSetting setting;
      int offset = 0;
      const char* reason = nullptr;
      if (!setting.FromMessage(message, offset, SixtyFourInputs(), &reason)) {
        ERR_TRACE("%s: setting 0x%X refused: %s", GetName(), message.mMethod, reason ? reason : "");
        return PARAMETER_HANDLED;
      }
      if (parameter.Kind() == KIND_PRESS)
        NewSoftSwitchPressSetting(n, setting);
      else if (parameter.Kind() == KIND_RELEASE)
        NewSoftSwitchReleaseSetting(n, setting);
      else
        LEDSettingFromMessage(n, setting);
      return PARAMETER_INFORM;
    }
    case KIND_STATIC_ON:
      CCStaticLEDSettingFromMessage(n, value.Byte() != 0);
      return PARAMETER_INFORM;
    default:
      return cIPCtlrManagerBase::SetParameter(parameter, value, message, origin);
  }
}

bool cGPIOUnitManager::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const UBYTE n = UBYTE(parameter.mFirst);
  switch (parameter.Kind()) {
    case KIND_INPUT_STATE:
      return false;
    case KIND_OUTPUT_STATE: {
      cSoftLEDControl* led = mLEDs[n].get();
      nParameterValue::SetUBYTE(value, led && led->GetLEDColour() != LED_OFF ? 1 : 0);
      return true;
    }
    case KIND_PRESS:
      mSettings[PRESS + n].SetLengthAndPackMessage(value);
      return true;
    case KIND_RELEASE:
      mSettings[RELEASE + n].SetLengthAndPackMessage(value);
      return true;
    case KIND_OUTPUT_SETTING:
      mSettings[OUTPUT + n].SetLengthAndPackMessage(value);
      return true;
    case KIND_STATIC_ON:
      nParameterValue::SetUBYTE(value, IsStaticOnLED(n) ? 1 : 0);
      return true;
    default:
      return cIPCtlrManagerBase::GetParameter(parameter, value);
  }
}

// --- Status

void cGPIOUnitManager::GetStoredStatus(const cVIDurMessage& message) {
  sStatus status;
  status.mSixtyFourInputs = SixtyFourInputs();
  for (int n = 0; n < IO; ++n) {
    status.mSettings[2 * n] = mSettings[PRESS + n];
    status.mSettings[2 * n + 1] = mSettings[RELEASE + n];
    status.mSettings[2 * IO + n] = mSettings[OUTPUT + n];
  }
  cStatusCodec::Reply(*this, message, &Layout, status);
}

void cGPIOUnitManager::SetStatus(const cVIDurMessage& message, bool force) {
  sStatus status;
  status.mSixtyFourInputs = SixtyFourInputs();
  if (!cStatusCodec::Read(message, GetName(), &Layout, status)) return;
  for (UBYTE n = 0; n < IO; ++n) {
    if (!force && mFilter.mInputs[n]) continue;
    if (StoreSetting(PRESS + n, status.mSettings[2 * n])) {
      CreateSoftSwitch(n, true);
      InformParameter(PARAMETER_PRESS_SETTINGS + n);
    }
    if (StoreSetting(RELEASE + n, status.mSettings[2 * n + 1])) {
      CreateSoftSwitch(n, false);
      InformParameter(PARAMETER_RELEASE_SETTINGS + n);
    }
  }
  for (UBYTE n = 0; n < IO; ++n) {
    if (!force && mFilter.mOutputs[n]) continue;
    if (StoreSetting(OUTPUT + n, status.mSettings[2 * IO + n])) {
      CreateSoftLED(n);
      InformParameter(PARAMETER_OUTPUT_SETTINGS + n);
      InformParameter(PARAMETER_STATIC_ON + n);
    }
  }
}
