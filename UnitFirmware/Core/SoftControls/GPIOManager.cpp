#include "GPIOManager.h"

#include <cstdio>

#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "SoftControlStatusFields.h"
#include "SoftSwitchControl.h"
#include "SystemBuilder.h"
#include "Trace.h"

namespace {
typedef cGPIOManager G;

const int RECORD = cSoftControlSetting::RECORD_SIZE;

enum eKind { KIND_INPUT_STATE = 1, KIND_OUTPUT_STATE, KIND_PRESS, KIND_RELEASE, KIND_OUTPUT_SETTING, KIND_STATIC_ON };
const sParameterRow GPIO_MANAGER_ROWS[] = {
    {G::PARAMETER_INPUT_STATES, G::IO, KIND_INPUT_STATE, 0, 0, 0, 1, PARAMETER_BOOL, PARAMETER_SETTABLE},
    {G::PARAMETER_OUTPUT_STATES, G::IO, KIND_OUTPUT_STATE, 0, 0, 0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
    {G::PARAMETER_PRESS_SETTINGS, G::IO, KIND_PRESS, 0, 0, 0, 1, PARAMETER_BYTES, PARAMETER_SETTABLE},
    {G::PARAMETER_RELEASE_SETTINGS, G::IO, KIND_RELEASE, 0, 0, 0, 1, PARAMETER_BYTES, PARAMETER_SETTABLE},
    {G::PARAMETER_OUTPUT_SETTINGS, G::IO, KIND_OUTPUT_SETTING, 0, 0, 0, 1, PARAMETER_BYTES, PARAMETER_SETTABLE},
    {G::PARAMETER_STATIC_ON, G::IO, KIND_STATIC_ON, 0, 0, 0, 1, PARAMETER_BOOL, PARAMETER_SETTABLE},
};
const cParameterTable GPIO_MANAGER_TABLE(GPIO_MANAGER_ROWS);

cSoftControlSetting StaticLED(bool on) {
  UBYTE record[RECORD] = {};
  record[0] = cSoftControlSetting::STATIC_LED;
  record[4] = on ? 1 : 0;
  cSoftControlSetting setting;
  setting.FromRecord(record);
  return setting;
}
}  // namespace

void cGPIOManager::Layout(cStatusCodec& codec, sStatus& status) {
  if (!codec.Version(status.mVersion, {STATUS_VERSION}, "Version number mismatch, Version  = %u")) return;
  SoftControlSettingRun(codec, status.mSettings, SETTINGS, status.mSixtyFourInputs);
}

cGPIOManager::cGPIOManager(const char* name, cNonVolatileStorageManager& storage,
                           cMixerConfigurationBase& configuration)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, GPIO_MANAGER_TABLE), mConfiguration(configuration), mRecords(nullptr) {
  LoadFromNonVolatileStorage(storage);
  QueueParameterLink("GPI 01", 4096, GetName(), PARAMETER_INPUT_STATES, true);
  QueueParameterLink("GPI 02", 4096, GetName(), PARAMETER_INPUT_STATES + 1, true);
  QueueParameterLink(GetName(), PARAMETER_OUTPUT_STATES, "GPO 01", 4096, true);
  QueueParameterLink(GetName(), PARAMETER_OUTPUT_STATES + 1, "GPO 02", 4096, true);
  for (int n = 0; n < IO; ++n) mInputSafes[n] = mOutputSafes[n] = true;
  NewMixerConfiguration();
}

cGPIOManager::~cGPIOManager() {
  for (int n = 0; n < IO; ++n) {
    mPress[n].reset();
    mRelease[n].reset();
    mLEDs[n].reset();
  }
}

// --- Storage

void cGPIOManager::LoadFromNonVolatileStorage(cNonVolatileStorageManager& storage) {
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
}

bool cGPIOManager::StoreSetting(int record, const cSoftControlSetting& setting) {
  if (mSettings[record] == setting) return false;
  mSettings[record] = cUnitSoftControlSetting(setting);
  setting.ToRecord(mRecords + record * RECORD);
  return true;
}

bool cGPIOManager::SixtyFourInputs() const { return mConfiguration.GetMaxInputs() >= 64; }

// --- Soft controls

void cGPIOManager::CreateSoftSwitch(UBYTE input, bool press) {
  tOwned<cSoftSwitchControl>& slot = press ? mPress[input] : mRelease[input];
  slot.reset();
  const cUnitSoftControlSetting& setting = mSettings[(press ? PRESS : RELEASE) + input];
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(name, sizeof(name),
                press ? "GPIO Mgr Soft Switch Press %02d - Type = %02d" : "GPIO Mgr Soft Switch Release %02d - Type = %02d",
                input + 1, int(setting.GetFunction()));
  slot.reset(setting.CreateSoftControl(name, press, GetName(), mConfiguration, nullptr, nullptr,
                                       cUnitSoftControlSetting::NO_PANEL_KEY));
}

void cGPIOManager::CreateSoftLED(UBYTE output) {
  mLEDs[output].reset();
  const cUnitSoftControlSetting& setting = mSettings[OUTPUT + output];
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(name, sizeof(name), "GPIO Mgr Soft LED %02d - Type = %02d", output + 1, int(setting.GetFunction()));
  char switchName[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(switchName, sizeof(switchName), "GPIO Mgr Soft Switch Press %02d - Type = %02d", output + 1,
                int(mSettings[PRESS + output].GetFunction()));
  mLEDs[output].reset(setting.CreateSoftLED(name, switchName, GetName(), UWORD(PARAMETER_OUTPUT_STATES + output),
                                            mConfiguration));
}

void cGPIOManager::NewMixerConfiguration() {
  for (UBYTE n = 0; n < IO; ++n) {
    CreateSoftSwitch(n, true);
    CreateSoftSwitch(n, false);
  }
  for (UBYTE n = 0; n < IO; ++n) CreateSoftLED(n);
}

void cGPIOManager::SetSceneFilters(const bool* inputSafes, const bool* outputSafes) {
  for (int n = 0; n < IO; ++n) {
    if (inputSafes) mInputSafes[n] = inputSafes[n];
    if (outputSafes) mOutputSafes[n] = outputSafes[n];
  }
}

bool cGPIOManager::IsStaticOnLED(UBYTE output) const {
  if (output >= IO) return false;
  const cUnitSoftControlSetting& setting = mSettings[OUTPUT + output];
  return setting.GetFunction() == cSoftControlSetting::STATIC_LED && setting.GetStaticLEDData().mColour == 1;
}

void cGPIOManager::LEDSettingFromMessage(UBYTE output, const cSoftControlSetting& setting) {
  const bool before = IsStaticOnLED(output);
  if (StoreSetting(OUTPUT + output, setting)) CreateSoftLED(output);
  const bool after = IsStaticOnLED(output);
  if (after != before) InformOwnUBYTE(PARAMETER_STATIC_ON + output, after ? 1 : 0);
}

void cGPIOManager::StaticOnFromMessage(UBYTE output, bool on) {
  if (on == IsStaticOnLED(output)) return;
  if (StoreSetting(OUTPUT + output, StaticLED(on))) CreateSoftLED(output);
  InformParameter(PARAMETER_OUTPUT_SETTINGS + output);
}

// --- Messages

cParameterObject::eSetResult cGPIOManager::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                        cVIDurMessage& message, eParameterOrigin) {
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
        ERR_TRACE("%s: setting 0x%X refused: %s", GetName(), unsigned(message.mMethod), reason ? reason : "");
        return PARAMETER_HANDLED;
      }
      if (parameter.Kind() == KIND_OUTPUT_SETTING) {
        LEDSettingFromMessage(n, setting);
      } else {
        const bool press = parameter.Kind() == KIND_PRESS;
        if (StoreSetting((press ? PRESS : RELEASE) + n, setting)) CreateSoftSwitch(n, press);
      }
      return PARAMETER_INFORM;
    }
    case KIND_STATIC_ON:
      StaticOnFromMessage(n, value.Byte() != 0);
      return PARAMETER_INFORM;
    default:
      return PARAMETER_HANDLED;
  }
}

bool cGPIOManager::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const UBYTE n = UBYTE(parameter.mFirst);
  switch (parameter.Kind()) {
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
      return false;  // no value for the input states
  }
}

// --- Status

void cGPIOManager::GetStoredStatus(const cVIDurMessage& message) {
  sStatus status;
  status.mSixtyFourInputs = SixtyFourInputs();
  for (int n = 0; n < IO; ++n) {
    status.mSettings[2 * n] = mSettings[PRESS + n];
    status.mSettings[2 * n + 1] = mSettings[RELEASE + n];
    status.mSettings[2 * IO + n] = mSettings[OUTPUT + n];
  }
  cStatusCodec::Reply(*this, message, &Layout, status);
}

void cGPIOManager::SetStatus(const cVIDurMessage& message, bool force) {
  sStatus status;
  status.mSixtyFourInputs = SixtyFourInputs();
  if (!cStatusCodec::Read(message, GetName(), &Layout, status)) return;
  for (UBYTE n = 0; n < IO; ++n) {
    if (!force && mInputSafes[n]) continue;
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
    if (!force && mOutputSafes[n]) continue;
    if (StoreSetting(OUTPUT + n, status.mSettings[2 * IO + n])) {
      CreateSoftLED(n);
      InformParameter(PARAMETER_OUTPUT_SETTINGS + n);
      InformParameter(PARAMETER_STATIC_ON + n);
    }
  }
}
