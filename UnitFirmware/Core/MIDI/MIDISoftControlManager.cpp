/*
 * Keeps the settings in memory, their battery-backed records and the controls built from them in
 * step. Construction loads the records first and then builds a control from each setting. Later
 * changes, from a parameter message or a status, go through NewSoftSwitchPressSetting, which
 * stores the record and rebuilds only that control. Presses come in through MIDISoftControlRxed
 * and change no setting.
 */
#include "MIDISoftControlManager.h"

#include <cstdio>

#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "SoftControlStatusFields.h"
#include "SoftSwitchControl.h"
#include "StatusCodec.h"
#include "Trace.h"

const char* const cMIDISoftControlManager::OBJECT_NAME = "MIDI Soft Control Manager";

cMIDISoftControlManager::cMIDISoftControlManager(const char* name, cNonVolatileStorageManager& storage,
                                                 cMixerConfigurationBase& configuration)
    : cNetObject(name, NUMBER_OF_CONTROLS),
      mConfiguration(configuration),
      mStartSentinel(nullptr),
      mRecords(nullptr),
      mEndSentinel(nullptr) {
  LoadFromNonVolatileStorage(storage);
  CreateSoftSwitches();
}

cMIDISoftControlManager::~cMIDISoftControlManager() {
  for (tOwned<cSoftSwitchControl>& control : mSoftControls) control.reset();
}

void cMIDISoftControlManager::LoadFromNonVolatileStorage(cNonVolatileStorageManager& storage) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mRecords = storage.AllocateBBSRAM(NUMBER_OF_CONTROLS * cSoftControlSetting::RECORD_SIZE);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  if (!mStartSentinel || !mRecords || !mEndSentinel) return;
  const bool kept =
      storage.LoadSentinelBlock(mStartSentinel, SENTINEL_BEGINNING, mEndSentinel, SENTINEL_END, GetName());
  // When the sentinels did not hold, the records are not even read: all 20 settings become unused
  // and are written back, so the next start finds valid records.
  for (int n = 0; n < NUMBER_OF_CONTROLS; ++n) {
    UBYTE* record = mRecords + n * cSoftControlSetting::RECORD_SIZE;
    // A record of no function, or one no setting can hold, becomes UNUSED.
    if (!kept || !mSettings[n].FromRecord(record) || mSettings[n].GetFunction() == cSoftControlSetting::NO_FUNCTION) {
      mSettings[n].SetUnused("");
      StoreSetting(n);
    }
  }
}

// Without a record area the setting lives in memory only.
void cMIDISoftControlManager::StoreSetting(int n) {
  if (mRecords) mSettings[n].ToRecord(mRecords + n * cSoftControlSetting::RECORD_SIZE);
}

bool cMIDISoftControlManager::SixtyFourInputs() const { return mConfiguration.GetMaxInputs() == 64; }

void cMIDISoftControlManager::CreateSoftSwitches() {
  for (int n = 0; n < NUMBER_OF_CONTROLS; ++n) CreateSoftSwitch(n);
}

void cMIDISoftControlManager::CreateSoftSwitch(int n) {
  // The old control goes before the new one is made, so the two never exist side by side, perhaps
  // under one name. For n = 4 and function 7 the name is "MIDI Soft Control 05 - Type = 07".
  mSoftControls[n].reset();
  char name[64];
  snprintf(name, sizeof(name), "MIDI Soft Control %02d - Type = %02d", n + 1, int(mSettings[n].GetFunction()));
  mSoftControls[n] = mSettings[n].CreateSoftControl(name, true, GetName(), mConfiguration, nullptr, nullptr, 255);
}

// The settings stay as they are; the controls are rebuilt because each was made with the mixer
// configuration.
void cMIDISoftControlManager::NewMixerConfiguration() { CreateSoftSwitches(); }

void cMIDISoftControlManager::NewSoftSwitchPressSetting(UBYTE n, const cUnitSoftControlSetting& setting) {
  // An equal setting stops here, which spares the storage write and keeps the existing control
  // alive.
  if (n >= NUMBER_OF_CONTROLS || setting == mSettings[n]) return;
  mSettings[n] = setting;
  StoreSetting(n);
  CreateSoftSwitch(n);
}

void cMIDISoftControlManager::MIDISoftControlRxed(UBYTE n) {
  if (n >= NUMBER_OF_CONTROLS || !mSoftControls[n]) return;
  // MIDI sends no release: the key goes down and up at once.
  mSoftControls[n]->SwitchStateChanged(true);
  // The slot is read again instead of keeping a pointer: if the press replaced or emptied it, the
  // old control is not touched.
  if (mSoftControls[n]) mSoftControls[n]->SwitchStateChanged(false);
}

void cMIDISoftControlManager::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  // Methods 4096 to 4115 carry settings 0 to 19.
  if (method >= FIRST_SETTING && method < FIRST_SETTING + NUMBER_OF_CONTROLS) {
    SwitchPressSettingFromMessage(message);
  } else {
    cNetObject::EntrypointMessage(message);
  }
}

void cMIDISoftControlManager::SwitchPressSettingFromMessage(cVIDurMessage& message) {
  const UBYTE n = UBYTE(message.mMethod - FIRST_SETTING);
  cSoftControlSetting setting;
  int offset = 0;
  const char* reason = "unreadable";
  if (!setting.FromMessage(message, offset, SixtyFourInputs(), &reason)) {
    ERR_TRACE("%s: setting %d refused, %s", GetName(), int(n), reason ? reason : "");
    return;
  }
  NewSoftSwitchPressSetting(n, setting);
  // Passed on as received, even if the setting was equal to the one held.
  InformOtherObjects(message);
}

// One layout serves the writer and the reader, so the status sent and the status accepted cannot
// drift apart.
void cMIDISoftControlManager::Layout(cStatusCodec& codec, sStatus& status, bool sixtyFourInputs) {
  codec.Version(status.mVersion, {VERSION_1}, "Version number mismatch, Version  = %u");
  SoftControlSettingRun(codec, status.mSettings, NUMBER_OF_CONTROLS, sixtyFourInputs);
}

void cMIDISoftControlManager::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mVersion = CURRENT_VERSION;
  for (int n = 0; n < NUMBER_OF_CONTROLS; ++n) status.mSettings[n] = mSettings[n];
  cVIDurMessage reply;
  cStatusCodec codec = cStatusCodec::Writer(reply);
  Layout(codec, status, SixtyFourInputs());
  codec.Finish();
  ReplyMessage(request, reply, M_REPLY_OK);
}

void cMIDISoftControlManager::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  status.mVersion = 0;
  // Starts from the current settings, so an entry the codec leaves alone compares equal below and
  // changes nothing.
  for (int n = 0; n < NUMBER_OF_CONTROLS; ++n) status.mSettings[n] = mSettings[n];
  cStatusCodec codec = cStatusCodec::Reader(message, GetName());
  Layout(codec, status, SixtyFourInputs());
  // Nothing is applied until the whole status has been read; a refused one leaves all settings
  // alone.
  if (!codec.Finish()) return;
  for (int n = 0; n < NUMBER_OF_CONTROLS; ++n) {
    const cUnitSoftControlSetting setting(status.mSettings[n]);
    if (setting == mSettings[n]) continue;
    NewSoftSwitchPressSetting(UBYTE(n), setting);
    // Each changed setting is announced as its own parameter, packed from the value now held, so
    // subscribers of 4096 + n need not know the status format.
    cVIDurMessage packed;
    mSettings[n].SetLengthAndPackMessage(packed);
    InformOwnBytes(FIRST_SETTING + VX_NET_DATA_SCALE(n), packed.GetDataBuffer(), packed.GetLength());
  }
}

void cMIDISoftControlManager::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle,
                                              VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod < FIRST_SETTING || sourceMethod >= FIRST_SETTING + NUMBER_OF_CONTROLS) {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  // Sends the new subscriber alone the current setting; source method 4098, for example, gives
  // setting 2.
  cVIDurMessage packed;
  mSettings[sourceMethod - FIRST_SETTING].SetLengthAndPackMessage(packed);
  SendBytes(connectionId, handle, method, packed.GetDataBuffer(), packed.GetLength());
}
