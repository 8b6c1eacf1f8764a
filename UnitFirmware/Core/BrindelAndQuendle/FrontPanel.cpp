/*
 * Runs the unit's front panel: keys operate programmable soft controls, and the screen shows
 * either a built-in page or the soft control that holds it. Key events arrive as parameter
 * messages over links queued here, and SetParameter passes them to the key handlers. mScreen and
 * mScreenOwner decide what is drawn, and a page painted here goes through UpdateScreen to the
 * display, the subscribers and a kept copy. ActionTick supplies the timing for animation, refresh,
 * heartbeat and held keys. Settings live both in mSettings and in storage records, and a changed
 * setting rebuilds its control.
 */
#include "FrontPanel.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QMovie>
#include <QPainter>
#include <cstdio>
#include <cstring>

#include "AXIToSPIVideoController.h"
#include "DSP/HardwareDriverBases.h"
#include "FileLocations.h"
#include "ObjectNames.h"
#include "FrontPanelBrightness.h"
#include "FrontPanelDriver.h"
#include "FrontPanelLevelSoftControl.h"
#include "FrontPanelSceneSelectSwitch.h"
#include "FrontPanelScreenMeters.h"
#include "FrontPanelSourceSelectSoftControl.h"
#include "Identity/JTIdentification.h"
#include "JTBoxBrindel.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "SoftControlStatusFields.h"
#include "SoftSwitchControl.h"
#include "Syscall.h"
#include "Trace.h"
#include "ZynqClockControl.h"
#include "ZynqStatusMonitor.h"

const char* const cFrontPanel::OBJECT_NAME = nObjectNames::UNIT_FRONT_PANEL;
// Before C++17 a static constexpr member needs this definition once it is bound to a reference, as
// the chrono comparisons in SoftKey and ActionTick do.
constexpr std::chrono::milliseconds cFrontPanel::HOLD_PRESS_INTERVAL;
constexpr std::chrono::milliseconds cFrontPanel::DOUBLE_PRESS_INTERVAL;

namespace {
typedef cFrontPanel F;
const int RECORD = cSoftControlSetting::RECORD_SIZE;

enum eKind { KIND_NAVIGATION = 1, KIND_SOFT_KEY, KIND_LED_COLOUR, KIND_SCREEN, KIND_SETTING };
// Each row covers a run of consecutive methods from its first one, and its kind is what
// SetParameter and GetParameter switch on. Up, down and select share one row, so their numbers
// must stay together. In the settings row, offset 19 is 2 * 8 + 3, which gives mFirst 2 (the kind)
// and mSecond 3 (the key).
const sParameterRow FRONT_PANEL_ROWS[] = {
    {F::M_UP, 3, KIND_NAVIGATION, 0, 0, 0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
    {F::M_SOFT_KEY, F::MAX_SOFT_KEYS, KIND_SOFT_KEY, 0, 0, 0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
    {F::M_LED_COLOUR, F::MAX_SOFT_KEYS, KIND_LED_COLOUR, 0, 0, 0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
    {cFrontPanelDrawing::M_SCREEN_UPPER_HALF, 2, KIND_SCREEN, 0, 0, 0, 4, PARAMETER_BYTES, 0},
    // The five settings of each key: a stride of 8 splits the offset into kind and key.
    {F::M_PRESS_SETTING, F::SETTING_KINDS * F::MAX_SOFT_KEYS, KIND_SETTING, F::MAX_SOFT_KEYS, 0, 0, 1, PARAMETER_BYTES,
     PARAMETER_SETTABLE},
};
const cParameterTable FRONT_PANEL_TABLE(FRONT_PANEL_ROWS);

// The panel's own soft controls, made by the soft-control factory for a panel's keys.
class cFrontPanelSoftControls : public cPanelSoftControls {
public:
  tOwned<cSoftSwitchControl> NewLevelControl(const char* name, bool isPress, ULONG function,
                                             const cSoftControlSetting::sLevelData& data, cFrontPanel* panel,
                                             UBYTE panelKeyIndex,
                                             cMixerConfigurationBase& configuration) const override {
    return MakeOwned<cFrontPanelLevelSoftControl>(name, isPress, function, data.mChannel, data.mSecondChannel,
                                                  data.mMinimum, data.mMaximum, data.mMinusInfAtMinimum, panel,
                                                  panelKeyIndex, configuration);
  }
  tOwned<cSoftSwitchControl> NewSourceSelectControl(const char* name, bool isPress, ULONG function,
                                                    const cSoftControlSetting::sZoneControlSourceData& data,
                                                    cFrontPanel* panel, bool stereo) const override {
    return MakeOwned<cFrontPanelSourceSelectSoftControl>(name, isPress, function, data.mChannel, data.mMinimum,
                                                         data.mMaximum, data.mMinusInfAtMinimum, panel, stereo);
  }
  tOwned<cSoftSwitchControl> NewSceneSelectSwitch(const char* name, bool isPress, UWORD firstScene, UWORD lastScene,
                                                  cFrontPanel* panel,
                                                  cVeltroSceneHeaderGetter* sceneNames) const override {
    return MakeOwned<cFrontPanelSceneSelectSwitch>(name, isPress, firstScene, lastScene, panel, sceneNames);
  }
};
// One instance without state is enough; SoftControls() hands it out by reference.
const cFrontPanelSoftControls PANEL_SOFT_CONTROLS;

// Sized by F::LED, so it has names for the switch kinds only and must not be indexed with LED.
// CreateSoftLED builds its own name.
const char* const SETTING_NAMES[F::LED] = {"Press", "Release", "Hold Press", "Double Press"};

}  // namespace

// One description of the status message serves both GetStoredStatus and SetStatus, so the two
// cannot drift apart. The order of the runs is the message format. Version 1 ends after the LED
// settings; with eight keys, version 2 carries 16, 8 and 16 settings.
void cFrontPanel::Layout(cStatusCodec& codec, sStatus& status) {
  if (!codec.Version(status.mVersion, {1, 2}, "Version number mismatch, Version = %u")) return;
  SoftControlSettingRun(codec, status.mPressRelease, 2 * MAX_SOFT_KEYS, false);
  SoftControlSettingRun(codec, status.mLEDs, MAX_SOFT_KEYS, false);
  if (status.mVersion >= 2) SoftControlSettingRun(codec, status.mHoldDouble, 2 * MAX_SOFT_KEYS, false);
}

cFrontPanel::cFrontPanel(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration, UBYTE softKeys,
                         cAXIToSPIVideoController& videoController, cJTBoxBrindel* box, cHWGPIODriverBase* gpio,
                         cLinuxMemoryMapper& mapper, bool sixteenChannelPanel, const QStringList& gifFiles)
    : QObject(nullptr),
      cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, FRONT_PANEL_TABLE, true),
      mNumberOfSoftSwitches(softKeys < MAX_SOFT_KEYS ? softKeys : MAX_SOFT_KEYS),
      mGIFFiles(gifFiles),
      mMixerConfiguration(configuration),
      mVideoController(videoController),
      mBox(box),
      mGPIODriver(gpio),
      mSentinelBeginning(nullptr),
      mSentinelEnd(nullptr),
      mBrightness(nullptr),
      mClock([] { return std::chrono::steady_clock::now(); }),
      mScreen(SCREEN_ANIMATION),
      mScreenOwner(NO_OWNER),
      mZoneMeters(false),
      mMeterPage(0),
      mRefreshCount(0),
      mHeartbeatCount(0),
      mHeartbeatState(true),
      mResendScreen(false),
      mScreenImage(BlankScreen()),
      mMovieImage(BlankScreen()),
      mMovieFrame(-1),
      mShownMovieFrame(-1),
      mMovieTickCount(0),
      mLEDRed(0),
      mLEDGreen(0),
      mLEDBlue(0) {
  // The list must not be empty, because first() below needs an element.
  if (mGIFFiles.isEmpty())
    mGIFFiles << cFileLocations::GIFsAndImagesPath() + QDir::separator() + QStringLiteral("ZMXGIF.gif");
  LoadFromNonVolatileStorage(storage);
  // The box knows the real unit type and wins; the flag counts only when there is no box.
  const bool sixteen = mBox ? mBox->GetUnitType() == ZMX_16_QUENDLE : sixteenChannelPanel;
  mFrontPanelDriver.reset(new cFrontPanelDriver(sixteen, mapper));
  UpdateScreen(BlankScreen(), QRect(0, 0, WIDTH, HEIGHT));
  mMovie.reset(new QMovie(mGIFFiles.first(), QByteArray(), this));
  mMovie->setScaledSize(QSize(WIDTH, HEIGHT));
  // Must exist before the soft switches are made, since CreateSoftSwitch passes its pointer to
  // them.
  mSceneHeaderGetter.reset(new cFPVeltroSceneHeaderGetter(cFPVeltroSceneHeaderGetter::OBJECT_NAME, "", this));
  CreateFrontPanelSwitchesAndLEDs();
  CreateAssignments();
  mLastPressTime = mClock();
  if (mMovie->isValid()) {
    // Connected before the start, so that the first frame is not missed. With an invalid movie the
    // animation page stays at the blank mMovieImage.
    connect(mMovie.get(), &QMovie::frameChanged, this, &cFrontPanel::FrameChanged);
    mMovie->start();
  } else {
    ERR_TRACE("Not a valid movie: %s", mMovie->fileName().toLocal8Bit().constData());
  }
}

const cPanelSoftControls& cFrontPanel::SoftControls() { return PANEL_SOFT_CONTROLS; }

cFrontPanel::~cFrontPanel() {
  // Stops FrameChanged from being called while the members go. The order below follows the
  // pointers: switch and LED drivers go before the panel driver they use, and the soft controls
  // before the scene header getter they were given.
  if (mMovie) mMovie->disconnect(this);
  mScreenMeters.reset();
  for (UBYTE key = 0; key < MAX_SOFT_KEYS; ++key) {
    mSwitchDrivers[key].reset();
    mLEDDrivers[key].reset();
    for (auto& controls : mControls) controls[key].reset();
    mSoftLEDs[key].reset();
  }
  mSceneHeaderGetter.reset();
  mSelectSwitch.reset();
  mDownSwitch.reset();
  mUpSwitch.reset();
  mFrontPanelDriver.reset();
  // The movie also has this object as its Qt parent; deleting it here takes it off the child list,
  // so it is not deleted twice.
  mMovie.reset();
}

// --- Storage and settings

void cFrontPanel::LoadFromNonVolatileStorage(cNonVolatileStorageManager& storage) {
  // The order and size of these allocations are the storage layout: a sentinel, one block of
  // records per setting kind, a sentinel. Block size depends on the number of keys fitted, so a
  // changed key count or order moves the records behind it.
  mSentinelBeginning = storage.AllocateBBSRAM(2);
  for (UBYTE* & records : mRecords) records = storage.AllocateBBSRAM(RECORD * mNumberOfSoftSwitches);
  mSentinelEnd = storage.AllocateBBSRAM(2);
  const bool correct =
      storage.LoadSentinelBlock(mSentinelBeginning, SENTINEL_BEGINNING, mSentinelEnd, SENTINEL_END, GetName());
  if (!correct) DEBUG_TRACE("sentinels incorrect");
  for (int kind = 0; kind < SETTING_KINDS; ++kind)
    for (UBYTE key = 0; key < mNumberOfSoftSwitches; ++key) {
      UBYTE* record = mRecords[kind] + key * RECORD;
      cSoftControlSetting setting;
      const bool known = setting.FromRecord(record);
      // Hold and double-press records are taken as stored, unless unreadable.
      const bool resetEmpty = kind == PRESS || kind == RELEASE || kind == LED;
      // With a wrong sentinel no record is believed and each is reset. A reset record is written
      // back at once, so storage and mSettings agree from the start.
      if (!correct || !known || (resetEmpty && setting.GetFunction() == cSoftControlSetting::NO_FUNCTION)) {
        setting.SetUnused("");
        setting.ToRecord(record);
      }
      mSettings[kind][key] = cUnitSoftControlSetting(setting);
    }
}

// Keeps mSettings and the stored record in step, and returns whether anything changed. It checks
// no range: the key must be below mNumberOfSoftSwitches, because the record block ends there.
bool cFrontPanel::StoreSetting(eSetting kind, UBYTE key, const cSoftControlSetting& setting) {
  if (mSettings[kind][key] == setting) return false;
  mSettings[kind][key] = cUnitSoftControlSetting(setting);
  setting.ToRecord(mRecords[kind] + key * RECORD);
  return true;
}

// An equal setting returns early, so the existing control keeps its state.
void cFrontPanel::NewSetting(eSetting kind, UBYTE key, const cSoftControlSetting& setting) {
  if (key >= mNumberOfSoftSwitches || mSettings[kind][key] == setting) return;
  // Has to come before the control is replaced: giving up the screen calls ScreenControl(false) on
  // the old control, which CreateSoftSwitch then destroys.
  if (kind != LED && mScreenOwner == key) RelinquishScreenControl();
  StoreSetting(kind, key, setting);
  if (kind == LED)
    CreateSoftLED(key);
  else
    CreateSoftSwitch(kind, key);
}

// LED is no switch kind and gives null, as does a key out of range. The panel owns the control,
// and the pointer dies with the next change of that setting.
cSoftSwitchControl* cFrontPanel::GetControl(eSetting kind, UBYTE key) const {
  return kind < LED && key < MAX_SOFT_KEYS ? mControls[kind][key].get() : nullptr;
}

// --- Drivers, controls and links

void cFrontPanel::CreateFrontPanelSwitchesAndLEDs() {
  cFrontPanelDriver* driver = mFrontPanelDriver.get();
  mUpSwitch.reset(new cFrontPanelSwitchDriver(nObjectNames::UNIT_FRONT_PANEL_UP_SWITCH, driver, cFrontPanelDriver::UP_KEY));
  mDownSwitch.reset(new cFrontPanelSwitchDriver(nObjectNames::UNIT_FRONT_PANEL_DOWN_SWITCH, driver, cFrontPanelDriver::DOWN_KEY));
  mSelectSwitch.reset(
      new cFrontPanelSwitchDriver(nObjectNames::UNIT_FRONT_PANEL_SELECT_SWITCH, driver, cFrontPanelDriver::SELECT_KEY));
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  for (UBYTE key = 0; key < mNumberOfSoftSwitches; ++key) {
    // Names count from 1 while keys count from 0, so key 0 is "Unit Front Panel Switch 01".
    // CreateAssignments builds the same names to link the objects, so both formats must change
    // together.
    std::snprintf(name, sizeof(name), "Unit Front Panel Switch %02d", key + 1);
    // SoftKeyMask takes the key number from 1, whereas the LED driver below takes the index from
    // 0.
    mSwitchDrivers[key].reset(new cFrontPanelSwitchDriver(name, driver, cFrontPanelDriver::SoftKeyMask(UBYTE(key + 1))));
    std::snprintf(name, sizeof(name), nObjectNames::UNIT_FRONT_PANEL_LED, key + 1);
    mLEDDrivers[key].reset(new cFrontPanelLEDDriver(name, driver, key));
  }
  // Until SetSceneFilters says otherwise every key is safe, so a SetStatus without its always flag
  // changes nothing.
  for (UBYTE key = 0; key < MAX_SOFT_KEYS; ++key) mSwitchSafes[key] = mLEDSafes[key] = true;
  CreateSoftSwitches();
  CreateSoftLEDs();
}

void cFrontPanel::CreateSoftSwitch(eSetting kind, UBYTE key) {
  // The old control goes first. The name holds only kind, key and function, so a new setting with
  // the same function gives the same name, and two objects would otherwise bear it at once.
  mControls[kind][key].reset();
  const cUnitSoftControlSetting& setting = mSettings[kind][key];
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(name, sizeof(name), "Unit Front Panel Soft Switch %s %02d - Type = %02d", SETTING_NAMES[kind], key + 1,
                int(setting.GetFunction()));
  mControls[kind][key] = setting.CreateSoftControl(name, kind == PRESS, OBJECT_NAME, mMixerConfiguration, this,
                                                   mSceneHeaderGetter.get(), key);
}

void cFrontPanel::CreateSoftLED(UBYTE key) {
  mSoftLEDs[key].reset();
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(name, sizeof(name), "Unit Front Panel Soft LED %02d - Type = %02d", key + 1,
                int(mSettings[LED][key].GetFunction()));
  char switchName[MAX_OBJECT_NAME_LENGTH + 1];
  // Must match the name CreateSoftSwitch gives the press control of this key, including the type
  // number, since the LED is told its switch by name.
  std::snprintf(switchName, sizeof(switchName), "Unit Front Panel Soft Switch Press %02d - Type = %02d", key + 1,
                int(mSettings[PRESS][key].GetFunction()));
  mSoftLEDs[key] = mSettings[LED][key].CreateSoftLED(name, switchName, OBJECT_NAME, UWORD(M_LED_COLOUR + key),
                                                     mMixerConfiguration);
}

void cFrontPanel::CreateSoftSwitches() {
  for (UBYTE key = 0; key < mNumberOfSoftSwitches; ++key)
    for (int kind = PRESS; kind < LED; ++kind) CreateSoftSwitch(eSetting(kind), key);
}

void cFrontPanel::CreateSoftLEDs() {
  for (UBYTE key = 0; key < mNumberOfSoftSwitches; ++key) CreateSoftLED(key);
}

// Key states run from the switch objects into this panel, where they arrive in SetParameter. LED
// colours run the other way, from the panel's M_LED_COLOUR parameters to the LED drivers.
void cFrontPanel::CreateAssignments() {
  QueueControlLink(nObjectNames::UNIT_FRONT_PANEL_UP_SWITCH, sFrontPanelRows::M_STATE, OBJECT_NAME, M_UP, false, false, false);
  QueueControlLink(nObjectNames::UNIT_FRONT_PANEL_DOWN_SWITCH, sFrontPanelRows::M_STATE, OBJECT_NAME, M_DOWN, false, false, false);
  QueueControlLink(nObjectNames::UNIT_FRONT_PANEL_SELECT_SWITCH, sFrontPanelRows::M_STATE, OBJECT_NAME, M_SELECT, false, false, false);
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  for (UBYTE key = 0; key < mNumberOfSoftSwitches; ++key) {
    std::snprintf(name, sizeof(name), "Unit Front Panel Switch %02d", key + 1);
    QueueControlLink(name, 4096, OBJECT_NAME, VX_NET_DATA_SCALE(M_SOFT_KEY + key), false, false, false);
  }
  for (UBYTE key = 0; key < mNumberOfSoftSwitches; ++key) {
    std::snprintf(name, sizeof(name), nObjectNames::UNIT_FRONT_PANEL_LED, key + 1);
    QueueControlLink(OBJECT_NAME, VX_NET_DATA_SCALE(M_LED_COLOUR + key), name, 4096, false, true, false);
  }
}

// Both arrays must hold MAX_SOFT_KEYS entries, even on a panel with fewer keys.
void cFrontPanel::SetSceneFilters(const bool* switchSafes, const bool* ledSafes) {
  for (UBYTE key = 0; key < MAX_SOFT_KEYS; ++key) {
    mSwitchSafes[key] = switchSafes[key];
    mLEDSafes[key] = ledSafes[key];
  }
}

void cFrontPanel::NewMixerConfiguration() {
  // The screen is given up while its owner still exists; the next call destroys the controls and
  // builds them anew on the changed configuration.
  RelinquishScreenControl();
  CreateSoftSwitches();
  CreateSoftLEDs();
  mScreenMeters.reset();
  if (mScreen == SCREEN_METERS) {
    // The second zone page starts at zone index 16. With 16 zones or fewer it has nothing to show,
    // so the panel falls back to the animation; other meter pages are built again.
    if (mZoneMeters && mMeterPage == 1 && mMixerConfiguration.GetZonesInUse() <= 16) {
      mScreen = SCREEN_ANIMATION;
      ShowAnimationFrame();
    } else {
      ShowMetersScreen();
    }
  }
}

// --- Messages

cParameterObject::eSetResult cFrontPanel::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                       cVIDurMessage& message, eParameterOrigin) {
  switch (parameter.Kind()) {
    case KIND_NAVIGATION: {
      const bool down = value.Byte() != 0;
      if (parameter.mMethod == M_SELECT)
        SelectKey(down);
      else
        UpDownKey(down, parameter.mMethod == M_DOWN);
      CancelAutoDim();
      return PARAMETER_HANDLED;
    }
    case KIND_SOFT_KEY:
      // Keys that are not fitted are swallowed without informing anyone.
      if (parameter.mFirst >= mNumberOfSoftSwitches) return PARAMETER_HANDLED;
      SoftKey(UBYTE(parameter.mFirst), value.Byte() != 0);
      CancelAutoDim();
      return PARAMETER_INFORM;
    // The colour is not stored here: the value is only passed on, and GetParameter asks the soft
    // LED itself.
    case KIND_LED_COLOUR:
      return PARAMETER_INFORM;
    case KIND_SETTING: {
      const eSetting kind = eSetting(parameter.mFirst);
      const UBYTE key = UBYTE(parameter.mSecond);
      cSoftControlSetting setting;
      int offset = 0;
      const char* reason = nullptr;
      // The message is parsed into a local setting first, so a refused one leaves the key as it
      // was.
      if (!setting.FromMessage(message, offset, false, &reason)) {
        ERR_TRACE("%s: setting 0x%X refused: %s", GetName(), message.mMethod, reason ? reason : "");
        return PARAMETER_HANDLED;
      }
      if (key >= mNumberOfSoftSwitches) return PARAMETER_HANDLED;
      NewSetting(kind, key, setting);
      return PARAMETER_INFORM;
    }
    default:
      return PARAMETER_HANDLED;
  }
}

bool cFrontPanel::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    // A key press is an event, not a stored value: this reads 0 even while the key is held down.
    case KIND_SOFT_KEY:
      nParameterValue::SetUBYTE(value, 0);
      return true;
    case KIND_LED_COLOUR: {
      const cSoftLEDControl* led = parameter.mFirst < MAX_SOFT_KEYS ? mSoftLEDs[parameter.mFirst].get() : nullptr;
      nParameterValue::SetUBYTE(value, led ? UBYTE(const_cast<cSoftLEDControl*>(led)->GetLEDColour()) : 0);
      return true;
    }
    case KIND_SETTING:
      mSettings[parameter.mFirst][parameter.mSecond].SetLengthAndPackMessage(value);
      return true;
    default:
      return false;
  }
}

void cFrontPanel::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                  VX_NET_DATA_SCALE sourceMethod) {
  // A new screen subscriber gets the whole screen, with every other one, on the next tick.
  if (sourceMethod == M_SCREEN) {
    // Only a flag is set, so several subscribers arriving between two ticks cost one transfer.
    mResendScreen = true;
    return;
  }
  cParameterObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
}

// Key k takes places 2k and 2k + 1 of the paired runs, so key 3 has its press setting at 6 and its
// release setting at 7. SetStatus reads by the same rule. All MAX_SOFT_KEYS are sent, whatever the
// number fitted.
void cFrontPanel::GetStoredStatus(const cVIDurMessage& message) {
  sStatus status;
  for (UBYTE key = 0; key < MAX_SOFT_KEYS; ++key) {
    status.mPressRelease[2 * key] = mSettings[PRESS][key];
    status.mPressRelease[2 * key + 1] = mSettings[RELEASE][key];
    status.mLEDs[key] = mSettings[LED][key];
    status.mHoldDouble[2 * key] = mSettings[HOLD][key];
    status.mHoldDouble[2 * key + 1] = mSettings[DOUBLE_PRESS][key];
  }
  cStatusCodec::Reply(*this, message, &Layout, status);
}

void cFrontPanel::SetStatus(const cVIDurMessage& message, bool always) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), &Layout, status)) return;
  // Repeats the test of NewSetting so that subscribers are informed only about settings that
  // really changed.
  auto apply = [this](eSetting kind, UBYTE key, const cSoftControlSetting& setting, VX_NET_DATA_SCALE parameter) {
    if (key >= mNumberOfSoftSwitches || mSettings[kind][key] == setting) return;
    NewSetting(kind, key, setting);
    InformParameter(parameter);
  };
  // Press settings go in before the LEDs, because CreateSoftLED names the switch by the press
  // function in force at that moment.
  for (UBYTE key = 0; key < MAX_SOFT_KEYS; ++key) {
    if (!always && mSwitchSafes[key]) continue;
    apply(PRESS, key, status.mPressRelease[2 * key], VX_NET_DATA_SCALE(M_PRESS_SETTING + key));
    apply(RELEASE, key, status.mPressRelease[2 * key + 1], VX_NET_DATA_SCALE(M_RELEASE_SETTING + key));
  }
  for (UBYTE key = 0; key < MAX_SOFT_KEYS; ++key)
    if (always || !mLEDSafes[key]) apply(LED, key, status.mLEDs[key], VX_NET_DATA_SCALE(M_LED_SETTING + key));
  // A version 1 message carries no hold or double-press settings, so the present ones stay. In
  // version 2 they follow the switch safes, not the LED safes.
  if (status.mVersion < 2) return;
  for (UBYTE key = 0; key < MAX_SOFT_KEYS; ++key) {
    if (!always && mSwitchSafes[key]) continue;
    apply(HOLD, key, status.mHoldDouble[2 * key], VX_NET_DATA_SCALE(M_HOLD_SETTING + key));
    apply(DOUBLE_PRESS, key, status.mHoldDouble[2 * key + 1], VX_NET_DATA_SCALE(M_DOUBLE_PRESS_SETTING + key));
  }
}

// --- Keys

void cFrontPanel::CancelAutoDim() {
  if (mBrightness) mBrightness->CancelAutoDim();
}

void cFrontPanel::SoftKey(UBYTE key, bool down) {
  cSoftSwitchControl* press = mControls[PRESS][key].get();
  // Only a press can move the screen. The owner's own key gives it back; another key takes it only
  // if its control accepts by returning true, and then the previous owner is told to let go. The
  // meters are dropped so that they do not go on working under the soft control.
  if (down && press) {
    if (mScreenOwner == key) {
      RelinquishScreenControl();
    } else if (press->ScreenControl(true)) {
      if (mScreenOwner < mNumberOfSoftSwitches && mControls[PRESS][mScreenOwner])
        mControls[PRESS][mScreenOwner]->ScreenControl(false);
      mScreenOwner = key;
      mScreen = SCREEN_SOFT_CONTROL;
      mScreenMeters.reset();
    }
  }
  // Press and release controls both get both edges; each picks the one it acts on.
  if (press) press->SwitchStateChanged(down);
  if (mControls[RELEASE][key]) mControls[RELEASE][key]->SwitchStateChanged(down);
  if (!down) {
    // Clearing the bit on release keeps ActionTick from firing the hold control later.
    mSwitchDown.reset(key);
    return;
  }
  const auto now = mClock();
  // The first press arms the key, and a second one within the interval fires and disarms it, so a
  // third quick press starts a new pair instead of firing again. A press that comes too late
  // leaves the key armed.
  if (cSoftSwitchControl* doublePress = mControls[DOUBLE_PRESS][key].get()) {
    if (now - mLastPressTime < DOUBLE_PRESS_INTERVAL && mDoublePressArmed.test(key)) {
      doublePress->SwitchStateChanged(false);
      mDoublePressArmed.reset(key);
    } else {
      mDoublePressArmed.set(key);
    }
  }
  mLastPressTime = now;
  mSwitchDown.set(key);
}

// down is the state of the key, while isDown tells which of the two keys it is. Without an owner a
// press turns the page; with one, both edges go to the owner's press control.
void cFrontPanel::UpDownKey(bool down, bool isDown) {
  if (down && mScreenOwner == NO_OWNER) ChangeScreens(isDown);
  if (mScreenOwner < mNumberOfSoftSwitches && mControls[PRESS][mScreenOwner]) {
    if (isDown)
      mControls[PRESS][mScreenOwner]->DownSwitchStateChanged(down);
    else
      mControls[PRESS][mScreenOwner]->UpSwitchStateChanged(down);
  }
}

void cFrontPanel::SelectKey(bool down) {
  if (!down) return;
  // A true answer means that the control has finished with the screen.
  if (mScreenOwner < mNumberOfSoftSwitches && mControls[PRESS][mScreenOwner] &&
      mControls[PRESS][mScreenOwner]->SelSwitchStateChanged(true))
    RelinquishScreenControl();
}

// --- Tick

void cFrontPanel::ActionTick() {
  // Draws at most every second tick, and only when FrameChanged has delivered another frame since
  // the last drawing.
  if (mScreen == SCREEN_ANIMATION && ++mMovieTickCount >= 2) {
    mMovieTickCount = 0;
    if (mMovieFrame != mShownMovieFrame) ShowAnimationFrame();
  }
  if (++mRefreshCount >= REFRESH_TICKS) {
    mRefreshCount = 0;
    // These two pages show values that can change while they are open, so they are painted again
    // from time to time.
    if (mScreen == SCREEN_IP_SETTINGS || mScreen == SCREEN_DIAGNOSTICS) UpdateScreen(false);
  }
  if (++mHeartbeatCount >= HEARTBEAT_TICKS) {
    mHeartbeatCount = 0;
    mHeartbeatState = !mHeartbeatState;
    if (mGPIODriver) mGPIODriver->SetGPOState(HW_GPIO_12, mHeartbeatState);
  }
  if (mResendScreen) {
    mResendScreen = false;
    SendScreen(mScreenImage, QRect(0, 0, WIDTH, HEIGHT));
  }
  const auto now = mClock();
  for (UBYTE key = 0; key < mNumberOfSoftSwitches; ++key) {
    cSoftSwitchControl* hold = mControls[HOLD][key].get();
    // The time runs from the latest press of any soft key. Clearing mSwitchDown afterwards makes
    // the hold control fire once per press, however long the key stays down.
    if (!hold || !mSwitchDown.test(key) || now - mLastPressTime < HOLD_PRESS_INTERVAL) continue;
    hold->SwitchStateChanged(false);
    mSwitchDown.reset(key);
  }
}

// --- Screen transfer

void cFrontPanel::UpdateScreen(const QImage& image, QRect rect) {
  rect = ClipToScreen(rect);
  if (rect.isEmpty()) return;
  mVideoController.UpdateScreen(image, rect);
  SendScreen(image, rect);
  QPainter painter(&mScreenImage);
  painter.drawImage(rect.topLeft(), image, rect);
}

void cFrontPanel::SendScreen(const QImage& image, QRect rect) {
  // The animation redraws the whole screen every other tick: no rows are built for no one.
  if (GetNumberOfInformListItems(M_SCREEN) == 0 && GetNumberOfInformListItems(M_SCREEN_UPPER_HALF) == 0) return;
  for (const sScreenMessage& m : ScreenMessages(image, rect))
    InformOwnBytes(m.mParameter, m.mPayload.data(), VX_NET_DATA_SCALE(m.mPayload.size()));
}

// --- Screens

void cFrontPanel::ChangeScreens(bool down) {
  if (mScreen == SCREEN_SOFT_CONTROL) return;
  const bool sixteenInputs = mMixerConfiguration.GetMaxInputs() <= 16;
  const bool twoZonePages = mMixerConfiguration.GetZonesInUse() > 16;
  auto meters = [this](bool zones, UBYTE page) {
    mScreen = SCREEN_METERS;
    mZoneMeters = zones;
    mMeterPage = page;
  };
  switch (mScreen) {
    case SCREEN_IP_SETTINGS:
      if (down)
        mScreen = SCREEN_DIAGNOSTICS;
      else
        meters(true, twoZonePages ? 1 : 0);
      break;
    case SCREEN_DIAGNOSTICS:
      mScreen = down ? SCREEN_ANIMATION : SCREEN_IP_SETTINGS;
      break;
    case SCREEN_ANIMATION:
      mScreen = down ? SCREEN_VERSIONS : SCREEN_DIAGNOSTICS;
      break;
    case SCREEN_VERSIONS:
      if (down)
        meters(false, 0);
      else
        mScreen = SCREEN_ANIMATION;
      break;
    case SCREEN_METERS:
      if (!mZoneMeters && mMeterPage == 0) {
        if (!down)
          mScreen = SCREEN_VERSIONS;
        else if (sixteenInputs)
          meters(true, 0);
        else
          meters(false, 1);
      } else if (!mZoneMeters) {
        // From the second input page, down leads to the first zone page and up to the first input
        // page; down serves directly as the choice of zones.
        meters(down, 0);
      } else if (mMeterPage == 0) {
        if (down) {
          if (twoZonePages)
            meters(true, 1);
          else
            mScreen = SCREEN_IP_SETTINGS;
        } else {
          meters(false, sixteenInputs ? 0 : 1);
        }
      } else {
        if (down)
          mScreen = SCREEN_IP_SETTINGS;
        else
          meters(true, 0);
      }
      break;
    default:
      return;
  }
  // ShowMetersScreen does nothing while a meters object exists, so without this reset the step
  // from one meter page to the next would keep the old page.
  mScreenMeters.reset();
  UpdateScreen(true);
}

// full matters only to the diagnostics page. While a soft control holds the screen nothing is
// drawn here.
void cFrontPanel::UpdateScreen(bool full) {
  switch (mScreen) {
    case SCREEN_IP_SETTINGS:
      ShowIPSettingsScreen();
      break;
    case SCREEN_VERSIONS:
      ShowVersionsScreen();
      break;
    case SCREEN_METERS:
      ShowMetersScreen();
      break;
    case SCREEN_DIAGNOSTICS:
      ShowDiagnosticsScreen(full);
      break;
    case SCREEN_ANIMATION:
      ShowAnimationFrame();
      break;
    default:
      break;
  }
}

// Without an owner it leaves the current page alone, so callers need not test first. With one, the
// panel goes to the animation, not back to the page shown before.
void cFrontPanel::RelinquishScreenControl() {
  if (mScreenOwner == NO_OWNER) return;
  if (mScreenOwner < mNumberOfSoftSwitches && mControls[PRESS][mScreenOwner])
    mControls[PRESS][mScreenOwner]->ScreenControl(false);
  mScreenOwner = NO_OWNER;
  mScreen = SCREEN_ANIMATION;
  ShowAnimationFrame();
}

void cFrontPanel::FrameChanged(int frameNumber) {
  // The slot is called by Qt when the movie advances and shares mMovieImage and mMovieFrame with
  // ActionTick, hence the lock. It only stores the frame; drawing is left to the tick.
  cSyscallLocker lock;
  QImage frame = mMovie ? mMovie->currentImage() : QImage();
  if (frame.size() != QSize(WIDTH, HEIGHT)) frame = frame.isNull() ? BlankScreen() : frame.scaled(WIDTH, HEIGHT);
  mMovieImage = frame.convertToFormat(QImage::Format_RGB32);
  mMovieFrame = frameNumber;
}

void cFrontPanel::ShowAnimationFrame() {
  UpdateScreen(mMovieImage, QRect(0, 0, WIDTH, HEIGHT));
  // Noted so that ActionTick does not draw the same frame again.
  mShownMovieFrame = mMovieFrame;
}

void cFrontPanel::ShowIPSettingsScreen() {
  QImage image = BlankScreen();
  {
    // The inner block ends the painter before the image is passed on; the other painted pages do
    // the same.
    cScreenPainter painter(image);
    const cJTIdentification* identity = mBox ? mBox->GetIdentity() : nullptr;
    if (identity) {
      const bool dhcp = identity->IsDHCP();
      painter.Title(QString::fromLatin1(identity->GetUnitName()));
      painter.Line(30, 43, QStringLiteral("DHCP - ") + (dhcp ? QStringLiteral("Enabled") : QStringLiteral("Disabled")));
      // With DHCP the address in use is asked for, otherwise the configured one is shown. Netmask,
      // gateway and DNS lines appear only for a fixed address.
      painter.Line(44, 57, QStringLiteral("IP Address - ") +
                               (dhcp ? cJTIdentification::GetDHCPIPAddress()
                                     : QString::fromLatin1(identity->GetIPAddress())));
      painter.Line(58, 71, QStringLiteral("MAC Addr - ") + cJTIdentification::GetMACAddress());
      if (!dhcp) {
        painter.Line(72, 85, QStringLiteral("Netmask - ") + QString::fromLatin1(identity->GetSubnetMask()));
        painter.Line(86, 99, QStringLiteral("Gateway - ") + QString::fromLatin1(identity->GetDefaultGateway()));
        painter.Line(100, 113, QStringLiteral("DNS1 - ") + QString::fromLatin1(identity->GetDNS1()));
        painter.Line(114, 127, QStringLiteral("DNS2 - ") + QString::fromLatin1(identity->GetDNS2()));
      }
    }
  }
  UpdateScreen(image, QRect(0, 0, WIDTH, HEIGHT));
}

void cFrontPanel::ShowVersionsScreen() {
  QImage image = BlankScreen();
  {
    cScreenPainter painter(image);
    painter.Title(QStringLiteral("Versions"));
    painter.Line(30, 43, QStringLiteral(ZMX_VERSION_TEXT));
    const cZynqClockControl* clock = mBox ? mBox->GetClockControl() : nullptr;
    if (clock) painter.Line(44, 57, QString::fromStdString(clock->GetFPGABuildText()));
  }
  UpdateScreen(image, QRect(0, 0, WIDTH, HEIGHT));
}

void cFrontPanel::ShowMetersScreen() {
  // Page and kind are fixed when the object is made, so changing them takes a reset first. Page 1
  // starts at index 1 * 16 = 16.
  if (mScreenMeters) return;
  mScreenMeters.reset(new cFrontPanelScreenMeters(cFrontPanelScreenMeters::OBJECT_NAME, this, mMixerConfiguration,
                                                  mZoneMeters, UBYTE(mMeterPage * 16)));
}

void cFrontPanel::ShowDiagnosticsScreen(bool full) {
  QImage image = BlankScreen();
  {
    cScreenPainter painter(image);
    painter.Title(QStringLiteral("Diagnostics"));
    const cZynqStatusMonitor* monitor = mBox ? mBox->GetStatusMonitor() : nullptr;
    if (monitor) {
      auto celsius = [](double t) { return QString::number(t, 'f', 1) + QString::fromUtf8("\u00B0C"); };
      painter.Line(30, 39, QStringLiteral("Main Zynq Temp = ") + celsius(monitor->mMainTemperature));
      painter.Line(40, 49, QStringLiteral("Main Zynq Max Temp = ") + celsius(monitor->mMainMaxTemperature));
      // A reading of exactly 0.0 from the first expander leaves out both expander lines.
      if (monitor->mExpanderTemperature1 != 0.0) {
        painter.Line(50, 59, QStringLiteral("Exp Zynq1 Temp = ") + celsius(monitor->mExpanderTemperature1));
        painter.Line(60, 69, QStringLiteral("Exp Zynq2 Temp = ") + celsius(monitor->mExpanderTemperature2));
      }
      const cZynqClockControl* clock = mBox->GetClockControl();
      // Scales 0 to 255 to a percentage and cuts off the fraction: 128 gives 50.19, shown as 50,
      // and only 255 gives 100.
      const int fans = clock ? int(double(clock->GetFan1Speed()) / 255.0 * 100.0) : 0;
      painter.Line(70, 92, QStringLiteral("Fans = ") + QString::number(fans) + QStringLiteral("%"));
      painter.Line(84, 99, QStringLiteral("Audio Signal"), Qt::AlignHCenter | Qt::AlignTop);
    }
  }
  // The periodic refresh sends rows 0 to 89 only, so it does not wipe the colour circle at rows
  // 100 to 119. A full draw does wipe it, so the circle is drawn again from the last colours.
  UpdateScreen(image, full ? QRect(0, 0, WIDTH, HEIGHT) : QRect(0, 0, WIDTH, 90));
  if (full) DrawChromaticMeter(mLEDRed, mLEDGreen, mLEDBlue);
}

void cFrontPanel::NewSceneHeader(UWORD scene) {
  if (mScreenOwner < mNumberOfSoftSwitches && mControls[PRESS][mScreenOwner])
    mControls[PRESS][mScreenOwner]->NewSceneHeader(scene);
}

void cFrontPanel::SetRGBLED(UBYTE red, UBYTE green, UBYTE blue) {
  // Kept whatever page is showing, so the diagnostics page opens with the current colour.
  mLEDRed = red;
  mLEDGreen = green;
  mLEDBlue = blue;
  if (mScreen == SCREEN_DIAGNOSTICS) DrawChromaticMeter(red, green, blue);
}

void cFrontPanel::DrawChromaticMeter(UBYTE red, UBYTE green, UBYTE blue) {
  QImage image = BlankScreen();
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(QColor(red, green, blue));
    painter.drawEllipse(QRect(70, 100, 20, 20));
  }
  // QRect built from two points includes both corners, so 70 to 89 is 20 pixels, the same square
  // as the ellipse's rectangle.
  UpdateScreen(image, QRect(QPoint(70, 100), QPoint(89, 119)));
}
