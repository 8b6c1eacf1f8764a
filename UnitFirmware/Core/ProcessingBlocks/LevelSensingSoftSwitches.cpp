/*
 * Ties level-sensing LEDs to a press and a release action per entry. Settings are loaded from the
 * stored block, and Create turns each into a control or an LED. An LED sends its state back to
 * this object, where SetParameter hands changes to the entry's two controls. mSettings holds all
 * press settings, then all release settings, then the LEDs, while a status interleaves press and
 * release. New settings, from a single message or a status, go through Apply.
 */
#include "LevelSensingSoftSwitches.h"

#include <cstdio>
#include <cstring>

#include "Conversions.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "ObjectNames.h"
#include "SoftControlStatusFields.h"
#include "StatusCodec.h"
#include "Trace.h"

namespace {

// The first run covers press, release and LED settings alike, so mFirst is directly an index into
// mSettings. The second run has one state per entry.
const sParameterRow LEVEL_SENSING_PARAMETERS[] = {
    sParameterRow{cLevelSensingSoftSwitches::METHOD_PRESS, cLevelSensingSoftSwitches::SETTINGS,
                  cLevelSensingSoftSwitches::KIND_SETTING, 0, 0, 0, 1, PARAMETER_BYTES, PARAMETER_SETTABLE},
    sParameterRow{cLevelSensingSoftSwitches::METHOD_STATE, cLevelSensingSoftSwitches::ENTRIES,
                  cLevelSensingSoftSwitches::KIND_STATE, 0, 0, 0, 1, PARAMETER_BOOL, PARAMETER_SETTABLE},
};
const cParameterTable LEVEL_SENSING_TABLE(LEVEL_SENSING_PARAMETERS);

// Entry i's default LED: meter type 2, channel i, on at -18 dB, off below -30 dB, hold 50.
cSoftControlSetting DefaultLED(int entry) {
  UBYTE record[cSoftControlSetting::RECORD_SIZE] = {};
  const ULONG function = cSoftControlSetting::LEVEL_SENSING;
  const ULONG meterType = 2;
  const SWORD on = -4608;
  const SWORD off = -7680;
  const UWORD hold = 50;
  std::memcpy(record, &function, 4);
  std::memcpy(record + 4, &meterType, 4);
  record[8] = UBYTE(entry);
  std::memcpy(record + 10, &on, 2);
  std::memcpy(record + 12, &off, 2);
  std::memcpy(record + 14, &hold, 2);
  cSoftControlSetting setting;
  setting.FromRecord(record);
  return setting;
}

}  // namespace

// --- Manager

const char* const cLevelSensingSoftSwitches::OBJECT_NAME = nObjectNames::LEVEL_SENSING_SOFT_SWITCHES;

// Image of one status message. Its order differs from mSettings: with ten entries, the release
// setting of the third is at 5 here and at 12 there.
struct cLevelSensingSoftSwitches::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  bool mSixtyFourInputs = false;
  // Per entry its press and its release setting, then the ten LED settings.
  cSoftControlSetting mSettings[SETTINGS];
};

// Used for reading and for replying, so both directions keep one format. A change of order or
// content here alters the messages in both.
void cLevelSensingSoftSwitches::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Version number mismatch, Version  = %d");
  SoftControlSettingRun(codec, status.mSettings, SETTINGS, status.mSixtyFourInputs);
}

cLevelSensingSoftSwitches::cLevelSensingSoftSwitches(const char* name, cNonVolatileStorageManager& storage,
                                                     cMixerConfigurationBase& configuration)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, LEVEL_SENSING_TABLE), mConfiguration(configuration) {
  for (int i = 0; i < ENTRIES; ++i) {
    // With every filter set, a status that is not forced changes nothing until SetPresetFilters
    // clears some of them.
    mPresetFilters[i] = true;
    mHandedState[i] = false;
  }
  UBYTE* startSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mStored = storage.AllocateBBSRAM(qint64(SETTINGS * cSoftControlSetting::RECORD_SIZE));
  UBYTE* endSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  // Must run before NewMixerConfiguration, which builds the controls from mSettings.
  LoadStored(storage.LoadSentinelBlock(startSentinel, START_SENTINEL, endSentinel, END_SENTINEL, name));
  NewMixerConfiguration();
}

// Fills mSettings from the stored block. With wrong sentinels the stored bytes are ignored:
// switches get an empty setting and LEDs their default.
void cLevelSensingSoftSwitches::LoadStored(bool sentinelsCorrect) {
  for (int index = 0; index < SETTINGS; ++index) {
    UBYTE* record = mStored + index * cSoftControlSetting::RECORD_SIZE;
    cSoftControlSetting setting;
    if (!sentinelsCorrect) {
      if (index >= 2 * ENTRIES) setting = DefaultLED(index - 2 * ENTRIES);
    } else {
      ULONG function = 0;
      std::memcpy(&function, record, 4);
      // A record marked as having no function is rewritten as unused before it is parsed.
      if (function == cSoftControlSetting::NO_FUNCTION) {
        function = cSoftControlSetting::UNUSED;
        std::memcpy(record, &function, 4);
        std::memset(record + 4, 0, 11);
      }
      if (!setting.FromRecord(record))
        ERR_TRACE("%s: stored setting %d of function %u not known, left unused", GetName(), index,
                  unsigned(function));
    }
    mSettings[index] = setting;
    // Written back in every case, so the defaults and the converted records replace what was
    // stored.
    mSettings[index].ToRecord(record);
  }
}

// Decides the message format of the settings, so reading and writing must both ask it.
bool cLevelSensingSoftSwitches::SixtyFourInputs() const { return mConfiguration.GetMaxInputs() >= 64; }

void cLevelSensingSoftSwitches::SetPresetFilters(const bool* flags) {
  // Null leaves the filters as they are; otherwise the array must have ENTRIES flags.
  if (!flags) return;
  for (int i = 0; i < ENTRIES; ++i) mPresetFilters[i] = flags[i];
}

// Rebuilds every control and LED, because they are created from the configuration.
void cLevelSensingSoftSwitches::NewMixerConfiguration() {
  for (int index = 0; index < SETTINGS; ++index) {
    // Press and release of an entry, entry by entry; then the LEDs.
    const int order = index < 2 * ENTRIES ? (index % 2) * ENTRIES + index / 2 : index;
    Create(order);
  }
}

// Replaces the control or LED belonging to one index of mSettings.
void cLevelSensingSoftSwitches::Create(int index) {
  const int entry = index % ENTRIES;
  const cUnitSoftControlSetting& setting = mSettings[index];
  const int function = int(setting.GetFunction());
  char name[80];
  if (index < 2 * ENTRIES) {
    const bool press = index < ENTRIES;
    // The old control goes first; with an unchanged function number the new one has the same name,
    // and both would otherwise exist at once.
    mSwitches[index].reset();
    snprintf(name, sizeof(name),
             press ? "Level Sensing Mgr Soft Switch Press %02d - Type = %02d"
                   : "Level Sensing Mgr Soft Switch Release %02d - Type = %02d",
             entry + 1, function);
    mSwitches[index] = setting.CreateSoftControl(name, press, GetName(), mConfiguration, nullptr, nullptr,
                                                 cUnitSoftControlSetting::NO_PANEL_KEY);
    return;
  }
  mLEDs[entry].reset();
  snprintf(name, sizeof(name), "Level Sensing Mgr Soft LED %02d - Type = %02d", entry + 1, function);
  // Cleared before the new LED exists, so its first report of off counts as no change, while a
  // first report of on runs the press action.
  mHandedState[entry] = false;
  // The target is this object's own state parameter for the entry, which closes the loop through
  // SetParameter.
  mLEDs[entry] = setting.CreateSoftLED(name, "", GetName(), UWORD(METHOD_STATE + entry), mConfiguration);
}

// Create reads mSettings, so the setting is stored first; the record is written along with it to
// survive a restart.
void cLevelSensingSoftSwitches::Apply(int index, const cSoftControlSetting& setting) {
  mSettings[index] = setting;
  mSettings[index].ToRecord(mStored + index * cSoftControlSetting::RECORD_SIZE);
  Create(index);
}

cParameterObject::eSetResult cLevelSensingSoftSwitches::SetParameter(const sParameter& parameter,
                                                                     const sParameterValue& value,
                                                                     cVIDurMessage& message, eParameterOrigin) {
  if (parameter.Kind() == KIND_STATE) {
    const int entry = parameter.mFirst;
    const bool state = UBYTEToBool(value.Byte());
    // Only a change reaches the actions: the sync of a new LED runs no release.
    if (state != mHandedState[entry]) {
      mHandedState[entry] = state;
      // Both controls are told of both edges; which edge each acts on was settled by the press
      // flag at creation. Either may be absent.
      if (cSoftSwitchControl* press = GetPressControl(entry)) press->SwitchStateChanged(state);
      if (cSoftSwitchControl* release = GetReleaseControl(entry)) release->SwitchStateChanged(state);
    }
    return PARAMETER_INFORM;
  }
  cSoftControlSetting setting;
  int offset = 0;
  const char* reason = "unreadable";
  // The reason starts with a general text in case FromMessage sets none.
  if (!setting.FromMessage(message, offset, SixtyFourInputs(), &reason)) {
    ERR_TRACE("%s: setting 0x%X of %u bytes dropped, %s", GetName(), unsigned(message.mMethod),
              unsigned(message.GetLength()), reason ? reason : "");
    return PARAMETER_HANDLED;
  }
  // An equal setting would only tear down and rebuild the same control, so it ends here and is not
  // reported.
  if (setting == mSettings[parameter.mFirst]) return PARAMETER_HANDLED;
  Apply(parameter.mFirst, setting);
  return PARAMETER_INFORM;
}

bool cLevelSensingSoftSwitches::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  if (parameter.Kind() != KIND_SETTING) return false;
  mSettings[parameter.mFirst].SetLengthAndPackMessage(value);
  return true;
}

// Applies a status, as from a preset. The whole message must be read before the first setting is
// changed, so an unreadable one leaves all as it was.
void cLevelSensingSoftSwitches::SetStatus(const cVIDurMessage& message, bool forced) {
  sStatus status;
  status.mSixtyFourInputs = SixtyFourInputs();
  // Filled with the current settings first, in status order, so whatever the read leaves alone
  // compares equal below and is skipped.
  for (int entry = 0; entry < ENTRIES; ++entry) {
    status.mSettings[2 * entry] = mSettings[entry];
    status.mSettings[2 * entry + 1] = mSettings[ENTRIES + entry];
    status.mSettings[2 * ENTRIES + entry] = mSettings[2 * ENTRIES + entry];
  }
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  auto apply = [this, forced](int index, int entry, const cSoftControlSetting& setting) {
    // Press, release and LED of an entry share one filter flag. A set flag holds the entry back
    // unless the status is forced.
    if (setting == mSettings[index] || !(forced || !mPresetFilters[entry])) return;
    Apply(index, setting);
    InformParameter(VX_NET_DATA_SCALE(METHOD_PRESS + index));
  };
  for (int entry = 0; entry < ENTRIES; ++entry) {
    apply(entry, entry, status.mSettings[2 * entry]);
    apply(ENTRIES + entry, entry, status.mSettings[2 * entry + 1]);
  }
  // LEDs follow after all switches, so the first report of a new LED meets the new actions.
  for (int entry = 0; entry < ENTRIES; ++entry)
    apply(2 * ENTRIES + entry, entry, status.mSettings[2 * ENTRIES + entry]);
}

void cLevelSensingSoftSwitches::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mSixtyFourInputs = SixtyFourInputs();
  // Starts at 1 for the version byte. The settings differ in length, so each adds its own below,
  // and the sum must match what Layout writes.
  VX_NET_DATA_SCALE length = 1;
  for (int entry = 0; entry < ENTRIES; ++entry) {
    status.mSettings[2 * entry] = mSettings[entry];
    status.mSettings[2 * entry + 1] = mSettings[ENTRIES + entry];
    status.mSettings[2 * ENTRIES + entry] = mSettings[2 * ENTRIES + entry];
  }
  for (const cSoftControlSetting& setting : status.mSettings) length += setting.GetStatusLength();
  cStatusCodec::Reply(*this, request, Layout, status, length);
}
