/*
 * Keeps each setting in three forms that must agree: the battery-backed record, the entry in
 * mSettings and the live control built from it. Load fills the first two and CreateSoftControls
 * builds the third, so Load has to run first. Later changes, from one parameter or a whole status,
 * pass through StoreSetting, and a control is rebuilt only when its setting differs. Key edges
 * enter at SetParameter and go on to the controls of that input.
 */
#include "SoftKeyBank.h"

#include <cstdio>

#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "SoftControlStatusFields.h"
#include "SoftSwitchControl.h"
#include "StatusCodec.h"
#include "Trace.h"

namespace {
const int RECORD = cSoftControlSetting::RECORD_SIZE;

// Goes through the stored record form: byte 0 selects the function and byte 4 the colour, so on
// gives the colour 1 that IsStaticOnLED looks for.
cSoftControlSetting StaticLED(bool on) {
  UBYTE record[RECORD] = {};
  record[0] = cSoftControlSetting::STATIC_LED;
  record[4] = on ? 1 : 0;
  cSoftControlSetting setting;
  setting.FromRecord(record);
  return setting;
}
}  // namespace

template <int IO>
void tSoftKeyBank<IO>::Layout(cStatusCodec& codec, sStatus& status) {
  // GetStatus and SetStatus both pass this routine to the codec, so the order here is the message
  // order in both directions. An unknown version ends it before any setting is touched.
  if (!codec.Version(status.mVersion, {STATUS_VERSION}, "Version number mismatch, Version  = %u")) return;
  // The flag must be set by the caller beforehand; both callers take it from the current
  // configuration.
  SoftControlSettingRun(codec, status.mSettings, SETTINGS, status.mSixtyFourInputs);
}

template <int IO>
tSoftKeyBank<IO>::tSoftKeyBank(cParameterObject& owner, const char* label, const sMethods& methods,
                               cMixerConfigurationBase& configuration)
    : mOwner(owner), mMethods(methods), mConfiguration(configuration), mRecords(nullptr) {
  std::snprintf(mLabel, sizeof(mLabel), "%s", label);
}

template <int IO>
tSoftKeyBank<IO>::~tSoftKeyBank() {
  for (int n = 0; n < IO; ++n) {
    mPress[n].reset();
    mRelease[n].reset();
    mLEDs[n].reset();
  }
}

// --- Storage

template <int IO>
bool tSoftKeyBank<IO>::Load(cNonVolatileStorageManager& storage, UWORD startSentinel, UWORD endSentinel) {
  // The block is start sentinel, records, end sentinel; with IO = 8 it holds 24 records.
  // StoreSetting writes through mRecords, so no setting may be stored before this has run.
  UBYTE* start = storage.AllocateBBSRAM(2);
  mRecords = storage.AllocateBBSRAM(SETTINGS * RECORD);
  UBYTE* end = storage.AllocateBBSRAM(2);
  const bool correct = storage.LoadSentinelBlock(start, startSentinel, end, endSentinel, mOwner.GetName());
  for (int r = 0; r < SETTINGS; ++r) {
    UBYTE* record = mRecords + r * RECORD;
    cSoftControlSetting setting;
    // A record of an unknown function is taken as unused as well.
    if (!correct || !setting.FromRecord(record) || setting.GetFunction() == 0) {
      // The unused setting is also written back, so storage and memory agree again and one bad
      // record costs only its own key or LED. With wrong sentinels every record comes here without
      // being parsed.
      setting.SetUnused("");
      setting.ToRecord(record);
    }
    mSettings[r] = cUnitSoftControlSetting(setting);
  }
  return correct;
}

template <int IO>
bool tSoftKeyBank<IO>::StoreSetting(int record, const cSoftControlSetting& setting) {
  // The false result tells callers to leave the running control alone; rebuilding it for an equal
  // setting would throw away its state.
  if (mSettings[record] == setting) return false;
  mSettings[record] = cUnitSoftControlSetting(setting);
  // The index runs over all three groups: with IO = 8, the release setting of input index 2 is
  // record 8 + 2 = 10.
  setting.ToRecord(mRecords + record * RECORD);
  return true;
}

template <int IO>
bool tSoftKeyBank<IO>::SixtyFourInputs() const {
  return mConfiguration.GetMaxInputs() >= 64;
}

// --- Soft controls

template <int IO>
void tSoftKeyBank<IO>::CreateSoftSwitch(UBYTE input, bool press) {
  tOwned<cSoftSwitchControl>& slot = press ? mPress[input] : mRelease[input];
  // The old control goes first. The name holds only label, edge, number and function, so new data
  // for the same function gives the same name, and two objects would bear it at once.
  slot.reset();
  const cUnitSoftControlSetting& setting = mSettings[(press ? PRESS : RELEASE) + input];
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  // snprintf returns the length it wanted, so a result of the buffer size or more means a cut
  // name. The cut name is traced and still used.
  if (std::snprintf(name, sizeof(name), "%s Soft Switch %s %02d - Type = %02d", mLabel, press ? "Press" : "Release",
                    input + 1, int(setting.GetFunction())) >= int(sizeof(name)))
    ERR_TRACE("Soft control name cut: %s", name);
  slot = setting.CreateSoftControl(name, press, mOwner.GetName(), mConfiguration, nullptr, nullptr,
                                   cUnitSoftControlSetting::NO_PANEL_KEY);
}

template <int IO>
void tSoftKeyBank<IO>::CreateSoftLED(UBYTE output) {
  mLEDs[output].reset();
  const cUnitSoftControlSetting& setting = mSettings[OUTPUT + output];
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  if (std::snprintf(name, sizeof(name), "%s Soft LED %02d - Type = %02d", mLabel, output + 1,
                    int(setting.GetFunction())) >= int(sizeof(name)))
    ERR_TRACE("Soft control name cut: %s", name);
  // Rebuilds the name that CreateSoftSwitch gives the press switch of the same index, for LEDs
  // that follow their switch. Both formats must stay alike: index 2 with function 5 ends in "Press
  // 03 - Type = 05".
  char switchName[MAX_OBJECT_NAME_LENGTH + 1];
  if (std::snprintf(switchName, sizeof(switchName), "%s Soft Switch Press %02d - Type = %02d", mLabel, output + 1,
                    int(mSettings[PRESS + output].GetFunction())) >= int(sizeof(switchName)))
    ERR_TRACE("Soft control name cut: %s", switchName);
  mLEDs[output] = setting.CreateSoftLED(name, switchName, mOwner.GetName(),
                                        UWORD(mMethods.mOutputStates + output), mConfiguration);
}

template <int IO>
void tSoftKeyBank<IO>::CreateSoftControls() {
  for (UBYTE n = 0; n < IO; ++n) {
    CreateSoftSwitch(n, true);
    CreateSoftSwitch(n, false);
  }
  // A second pass, because each LED is given the name of a press switch, which exists by now.
  for (UBYTE n = 0; n < IO; ++n) CreateSoftLED(n);
}

template <int IO>
void tSoftKeyBank<IO>::NewPressSetting(UBYTE input, const cSoftControlSetting& setting) {
  // The range is tested first because StoreSetting indexes without a check.
  if (input < IO && StoreSetting(PRESS + input, setting)) CreateSoftSwitch(input, true);
}

template <int IO>
void tSoftKeyBank<IO>::NewReleaseSetting(UBYTE input, const cSoftControlSetting& setting) {
  if (input < IO && StoreSetting(RELEASE + input, setting)) CreateSoftSwitch(input, false);
}

template <int IO>
void tSoftKeyBank<IO>::NewLEDSetting(UBYTE output, const cSoftControlSetting& setting) {
  if (output < IO && StoreSetting(OUTPUT + output, setting)) CreateSoftLED(output);
}

template <int IO>
bool tSoftKeyBank<IO>::IsStaticOnLED(UBYTE output) const {
  if (output >= IO) return false;
  const cUnitSoftControlSetting& setting = mSettings[OUTPUT + output];
  // Only colour 1 counts as on; a static LED of another colour reads as not on.
  return setting.GetFunction() == cSoftControlSetting::STATIC_LED && setting.GetStaticLEDData().mColour == 1;
}

template <int IO>
void tSoftKeyBank<IO>::LEDSettingFromMessage(UBYTE output, const cSoftControlSetting& setting) {
  // Static-on is derived from the setting, so it is compared around the change and informed only
  // when it flipped.
  const bool before = IsStaticOnLED(output);
  NewLEDSetting(output, setting);
  const bool after = IsStaticOnLED(output);
  if (after != before) mOwner.InformOwnUBYTE(mMethods.mStaticOn + output, after ? 1 : 0);
}

template <int IO>
void tSoftKeyBank<IO>::StaticOnFromMessage(UBYTE output, bool on) {
  // Switching off an output that has, say, a mute LED ends here, as it is not static-on, and its
  // setting is kept. Switching on replaces whatever function was set.
  if (on == IsStaticOnLED(output)) return;
  NewLEDSetting(output, StaticLED(on));
  mOwner.InformParameter(mMethods.mOutputSettings + output);
}

// --- Parameters

template <int IO>
cParameterObject::eSetResult tSoftKeyBank<IO>::SetParameter(int kind, UBYTE n, const sParameterValue& value,
                                                             const cVIDurMessage& message) {
  switch (kind) {
    case KIND_INPUT_STATE: {
      const bool state = value.Byte() != 0;
      // Both controls get both edges, and each decides from its own isPress which one it acts on.
      // n must be below IO, as the arrays are indexed directly.
      if (mPress[n]) mPress[n]->SwitchStateChanged(state);
      if (mRelease[n]) mRelease[n]->SwitchStateChanged(state);
      return cParameterObject::PARAMETER_INFORM;
    }
    case KIND_OUTPUT_STATE:
      // Nothing is stored, since GetParameter works out the output state from the LED's colour.
      return cParameterObject::PARAMETER_INFORM;
    case KIND_PRESS:
    case KIND_RELEASE:
    case KIND_OUTPUT_SETTING: {
      cSoftControlSetting setting;
      int offset = 0;
      const char* reason = nullptr;
      if (!setting.FromMessage(message, offset, SixtyFourInputs(), &reason)) {
        ERR_TRACE("%s: setting 0x%X refused: %s", mOwner.GetName(), unsigned(message.mMethod), reason ? reason : "");
        // A refused message changes no setting, so there is nothing to inform.
        return cParameterObject::PARAMETER_HANDLED;
      }
      if (kind == KIND_PRESS)
        NewPressSetting(n, setting);
      else if (kind == KIND_RELEASE)
        NewReleaseSetting(n, setting);
      else
        LEDSettingFromMessage(n, setting);
      return cParameterObject::PARAMETER_INFORM;
    }
    case KIND_STATIC_ON:
      StaticOnFromMessage(n, value.Byte() != 0);
      return cParameterObject::PARAMETER_INFORM;
    default:
      return cParameterObject::PARAMETER_HANDLED;
  }
}

template <int IO>
bool tSoftKeyBank<IO>::GetParameter(int kind, UBYTE n, cVIDurMessage& value) const {
  switch (kind) {
    case KIND_OUTPUT_STATE: {
      cSoftLEDControl* led = mLEDs[n].get();
      // An output is only on or off: any colour but LED_OFF gives 1, and a missing LED control
      // gives 0.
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

template <int IO>
void tSoftKeyBank<IO>::GetStatus(const cVIDurMessage& request) const {
  sStatus status;
  status.mSixtyFourInputs = SixtyFourInputs();
  for (int n = 0; n < IO; ++n) {
    // Memory holds all presses and then all releases, but the status pairs them by input. With IO
    // = 2 the status takes records 0, 2, 1, 3, 4, 5.
    status.mSettings[2 * n] = mSettings[PRESS + n];
    status.mSettings[2 * n + 1] = mSettings[RELEASE + n];
    status.mSettings[2 * IO + n] = mSettings[OUTPUT + n];
  }
  cStatusCodec::Reply(mOwner, request, &Layout, status);
}

template <int IO>
void tSoftKeyBank<IO>::SetStatus(const cVIDurMessage& message, bool force, const bool* inputSafes,
                                 const bool* outputSafes) {
  sStatus status;
  status.mSixtyFourInputs = SixtyFourInputs();
  // The whole message is read into a local status first, so one that fails to read leaves the bank
  // as it was.
  if (!cStatusCodec::Read(message, mOwner.GetName(), &Layout, status)) return;
  for (UBYTE n = 0; n < IO; ++n) {
    // One safe covers both press and release. force is tested first, so a forced set does not read
    // the safes.
    if (!force && inputSafes[n]) continue;
    if (StoreSetting(PRESS + n, status.mSettings[2 * n])) {
      CreateSoftSwitch(n, true);
      mOwner.InformParameter(mMethods.mPressSettings + n);
    }
    if (StoreSetting(RELEASE + n, status.mSettings[2 * n + 1])) {
      CreateSoftSwitch(n, false);
      mOwner.InformParameter(mMethods.mReleaseSettings + n);
    }
  }
  for (UBYTE n = 0; n < IO; ++n) {
    if (!force && outputSafes[n]) continue;
    if (StoreSetting(OUTPUT + n, status.mSettings[2 * IO + n])) {
      CreateSoftLED(n);
      mOwner.InformParameter(mMethods.mOutputSettings + n);
      // Informed with every changed setting, even if the static-on value itself stayed the same.
      mOwner.InformParameter(mMethods.mStaticOn + n);
    }
  }
}

// The unit's own GPIO and a GPIO box.
template class tSoftKeyBank<2>;
// The member bodies are in this source file, so each IO in use needs its own instantiation here.
template class tSoftKeyBank<8>;
