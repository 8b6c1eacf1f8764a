/*
 * Runs a wall controller from the unit's side: settings for each layer are kept in memory with a
 * copy in non-volatile storage, and the current layer's settings are turned into live switch, LED,
 * continuous controller and screen objects. Single writes arrive through SetParameter and whole
 * layers through the status methods; both end in the same New...Setting methods, which store a
 * changed setting and rebuild its live object if its layer is current. CreateAssignments queues
 * the links that tie the manager's parameters to the controller's objects. ActionTick drives
 * automatic dimming and the identify blink, and input handled in SetParameter restarts the dimming
 * count. Storage has to be loaded before the sub-objects are created, because they are built from
 * the loaded settings.
 */
#include "IPControllers/IPCtlrManager.h"

#include <cstdio>
#include <cstring>

#include "IPControllers/IPCtlrLCDScreenManager.h"
#include "IPControllers/IPCtlrSoftCCSettingManager.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "Scenes/VeltroSceneHeaderGetter.h"
#include "SoftControlStatusFields.h"
#include "SoftSwitchControl.h"
#include "SystemBuilder.h"
#include "Trace.h"

using namespace nIPCtlrLayout;

namespace {
typedef cIPCtlrManager M;
typedef cSoftControlSetting S;

// Passed to LoadSentinelBlock with the two-byte allocations at either end of the stored block; a
// false result there makes the manager start from defaults.
const UWORD START_SENTINEL = 0x826D;
const UWORD END_SENTINEL = 0x7CA3;
const int RECORD = S::RECORD_SIZE;
const int CC_RECORD = cIPCtlrContinuousControllerSetting::RECORD_SIZE;
const int RANGE_SIZE = 5;
const int KIND_BLOCK = 100;  // + the block; the other rows' kinds are their methods
// SetParameter and GetParameter test this after their own cases, so the kind of a base row must
// not fall within KIND_BLOCK to KIND_BLOCK + NUMBER_OF_BLOCKS - 1, or it would be taken for a
// block.
bool IsBlockKind(int kind) { return kind >= KIND_BLOCK && kind < KIND_BLOCK + NUMBER_OF_BLOCKS; }

// The parameter rows of a model: the base's, the fixed ones, then every block but the
// reserved one (neither answered nor handled).
std::vector<sParameterRow> MakeRows(int type) {
  std::vector<sParameterRow> rows;
  const cParameterTable& base = cIPCtlrManagerBase::BaseTable();
  for (size_t r = 0; r < base.Size(); ++r) rows.push_back(base.Row(r));
  rows.push_back(ParameterRow(M::PARAMETER_BRIGHTNESS_KEY, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE));
  // Not settable: the value follows from the level, the dimming and the identify blink, and
  // GetParameter packs it into six bytes.
  rows.push_back(ParameterRow(M::PARAMETER_BRIGHTNESS_VALUE, 6, PARAMETER_BYTES, 0));
  rows.push_back(ParameterRow(M::PARAMETER_BRIGHTNESS_LEVEL, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE));
  rows.push_back(ParameterRow(M::PARAMETER_LAYER, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE));
  rows.push_back(ParameterRow(M::PARAMETER_AUTOMATIC_DIMMING, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE));
  rows.push_back(ParameterRow(M::PARAMETER_IDENTIFY, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE));
  rows.push_back(ParameterRow(M::PARAMETER_KEY_DISABLED, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE));
  sDimensions d;
  if (!Dimensions(type, d)) return rows;
  for (int b = 0; b < NUMBER_OF_BLOCKS; ++b) {
    const eBlock block = eBlock(b);
    const VX_NET_DATA_SCALE first = FirstMethod(type, block);
    // A first method of 0 marks a block that the model does not have.
    if (block == BLOCK_RESERVED || first == 0) continue;
    // The usual block is one settable byte per item; the cases below change what differs.
    VX_NET_DATA_SCALE payload = 1;
    eParameterDomain domain = PARAMETER_UBYTE;
    UBYTE flags = PARAMETER_SETTABLE;
    switch (block) {
      case BLOCK_LATCHING_STATES:
        flags = 0;
        break;
      case BLOCK_VALUES:
        payload = 2;
        domain = PARAMETER_UWORD;
        break;
      case BLOCK_RANGES:
        payload = RANGE_SIZE;
        domain = PARAMETER_BYTES;
        flags = 0;
        break;
      // SetParameter unpacks these four from the message itself with FromMessage and does not use
      // the value it is handed.
      case BLOCK_PRESS_SETTINGS:
      case BLOCK_RELEASE_SETTINGS:
      case BLOCK_LED_SETTINGS:
      case BLOCK_CONTROLLER_SETTINGS:
        domain = PARAMETER_BYTES;
        break;
      default:
        break;
    }
    // The stride splits an offset in the block into layer and item, the reverse of Method(). With
    // 6 items per layer, offset 8 is layer 1, item 2. Blocks shared by all layers have stride 0,
    // and their offset is the item.
    const VX_NET_DATA_SCALE stride = IsPerLayer(block) ? VX_NET_DATA_SCALE(PerLayer(d, block)) : 0;
    // The kind carries the block number, so SetParameter and GetParameter get the block back by
    // subtracting KIND_BLOCK.
    rows.push_back(sParameterRow{first, VX_NET_DATA_SCALE(BlockSize(d, block)), KIND_BLOCK + b, stride, 0, 0, payload,
                                 domain, flags});
  }
  return rows;
}

const cParameterTable& TableOf(int type) {
  // Built on the first call and shared by all managers of a model. The rows are declared before
  // the tables because the tables are constructed from their data(), and both are static so that
  // the rows last as long as the tables.
  static const std::vector<sParameterRow> KP6 = MakeRows(IPCTLR_KP6), KP8 = MakeRows(IPCTLR_KP8),
                                          KP1 = MakeRows(IPCTLR_KP1), KP4 = MakeRows(IPCTLR_KP4);
  static const cParameterTable KP6_TABLE(KP6.data(), KP6.size()), KP8_TABLE(KP8.data(), KP8.size()),
      KP1_TABLE(KP1.data(), KP1.size()), KP4_TABLE(KP4.data(), KP4.size());
  switch (type) {
    case IPCTLR_KP6:
      return KP6_TABLE;
    case IPCTLR_KP8:
      return KP8_TABLE;
    case IPCTLR_KP1:
      return KP1_TABLE;
    case IPCTLR_KP4:
      return KP4_TABLE;
    // A type without a model table still gets the parameters of the base manager.
    default:
      return cIPCtlrManagerBase::BaseTable();
  }
}

// The prefix starts the label from which the names of all sub-objects are made. For an unknown
// type it is empty, so index 0 gives the label " 1".
const char* LabelPrefix(int type) {
  switch (type) {
    case IPCTLR_KP6:
      return nObjectNames::KP6_LABEL;
    case IPCTLR_KP8:
      return nObjectNames::KP8_LABEL;
    case IPCTLR_KP1:
      return nObjectNames::KP1_LABEL;
    case IPCTLR_KP4:
      return nObjectNames::KP4_LABEL;
    default:
      ERR_TRACE("Unknown IP Type");
      return "";
  }
}

// These functions share the mute data of a setting, so SetupScreen can read GetMuteData() for each
// of them and draw them alike.
bool IsMute(ULONG function) {
  return function == S::INPUT_MUTE || function == S::ZONE_MUTE || function == S::GROUP_MUTE ||
         function == S::INPUT_CROSSPOINT_MUTE || function == S::ZONE_CROSSPOINT_MUTE;
}

// What a partner controller is set to when its pairing is dissolved, and the stand-by value when a
// controller has no partner.
cIPCtlrContinuousControllerSetting Unused() { return cIPCtlrContinuousControllerSetting(); }
}  // namespace

// --- Status

void cIPCtlrManager::Layout(cStatusCodec& codec, sStatus& status) {
  // The same function serves Reply and Read, so the order of the calls here is the message format
  // in both directions. A field added for a new version must be tested against mVersion, as the
  // two below are, or older messages would be read out of step.
  if (status.mHeader) {
    // Versions 1 and 2 lack the later fields. These then keep the values MakeStatus put in, which
    // are the ones the manager holds.
    if (!codec.Version(status.mVersion, {1, 2, 3}, "Version number mismatch, Version  = %d")) return;
    codec.Word(status.mLevel);
    if (status.mVersion >= 2) codec.Byte(status.mAutomaticDimming);
    if (status.mVersion >= 3) codec.Byte(status.mKeyDisabled);
  }
  for (int layer = 0; layer < status.mLayers && codec.Ok(); ++layer) {
    // The tests for zero keep an empty vector from being indexed. Each key has two settings, so
    // with 6 keys layer 1 starts at index 12.
    if (status.mKeys)
      SoftControlSettingRun(codec, &status.mSwitches[size_t(layer * status.mKeys * 2)], status.mKeys * 2,
                            status.mSixtyFourInputs);
    if (status.mLEDs)
      SoftControlSettingRun(codec, &status.mLEDSettings[size_t(layer * status.mLEDs)], status.mLEDs,
                            status.mSixtyFourInputs);
    // Controllers come after the switches and LEDs of their layer, and Ok() ends the loop at the
    // first field that fails.
    for (int c = 0; c < status.mContinuous && codec.Ok(); ++c)
      ContinuousControllerSettingField(codec, status.mControllers[size_t(layer * status.mContinuous + c)], c);
  }
}

// --- Construction and storage

cIPCtlrManager::cIPCtlrManager(cIPCtlrHolderEvents* holder, const char* name, eIPControllerManagerType type,
                               UBYTE index, cNonVolatileStorageManager& storage,
                               VX_NET_DATA_SCALE numberOfParameters, cMixerConfigurationBase& configuration,
                               UWORD countdown, cVeltroSceneHeaderGetter* sceneHeaders)
    : cIPCtlrManagerBase(holder, name, type, index, storage, numberOfParameters, configuration, countdown,
                         TableOf(type)),
      mSceneHeaders(sceneHeaders),
      mLevel(nullptr),
      mAutomaticDimming(nullptr),
      mKeyDisabled(nullptr),
      mLayerStorage(nullptr),
      mCurrentLayer(0),
      mRecallFilter(false),
      mBrightnessValue(0),
      mDimmingCounter(0),
      mDimmed(false),
      mIdentify(false),
      mIdentifyCounter(0),
      mIdentifyPhase(0) {
  // The dimensions size every vector below and the storage block, so they have to be known first.
  Dimensions(type, mDimensions);
  const sDimensions& d = mDimensions;
  // Two settings per key, one for the press and one for the release.
  mSwitches.resize(size_t(d.mLayers * d.mKeys * 2));
  mLEDSettings.resize(size_t(d.mLayers * d.mLEDs));
  mControllers.resize(size_t(d.mLayers * d.mContinuous));
  mValues.assign(size_t(d.mContinuous), 0);
  mRangeMinimum.assign(size_t(d.mContinuous), 0);
  // Full scale until a setting manager sets a range of its own.
  mRangeMaximum.assign(size_t(d.mContinuous), 0xFFFF);
  mRangeFlag.assign(size_t(d.mContinuous), false);
  mLatching.assign(size_t(d.mPushSwitches), false);
  // Sets mLevel and the other storage pointers, which are null until now; the next line already
  // reads through mLevel.
  LoadFromNonVolatileStorage(storage);
  mBrightnessValue = UWORD(*mLevel * BRIGHTNESS_STEP);
  // Has to precede CreateSubObjects, which builds every object name from the label. Index 0 is
  // shown as 1.
  std::snprintf(mLabel, sizeof(mLabel), "%s %d", LabelPrefix(type), int(index) + 1);
  CreateSubObjects();
}

// The setting managers were given pointers to the screens when they were made, so the screens are
// destroyed last.
cIPCtlrManager::~cIPCtlrManager() {
  mLEDs.clear();
  mPress.clear();
  mRelease.clear();
  mSettingManagers.clear();
  mScreens.clear();
}

bool cIPCtlrManager::LoadFromNonVolatileStorage(cNonVolatileStorageManager& storage) {
  const sDimensions& d = mDimensions;
  // The order of the allocations is the layout of the block: start sentinel, three header bytes,
  // the layers, end sentinel. Changing the order or a size would make stored data be read from the
  // wrong place.
  UBYTE* start = storage.AllocateBBSRAM(2);
  // One byte each for level, automatic dimming and key disabled. The members point into the
  // storage, so an assignment through them is stored at once.
  mLevel = storage.AllocateBBSRAM(3);
  mAutomaticDimming = mLevel + 1;
  mKeyDisabled = mLevel + 2;
  // Within a layer come the controllers, then the press and release pairs, then the LEDs.
  // ControllerStorage computes the same size and has to stay in step.
  const int layerSize = d.mContinuous * CC_RECORD + d.mKeys * 2 * RECORD + d.mLEDs * RECORD;
  // A model with nothing to store per layer gets no allocation and a null pointer; the loops below
  // then have no items and do not use it.
  mLayerStorage = d.mLayers * layerSize != 0 ? storage.AllocateBBSRAM(ULONG(d.mLayers * layerSize)) : nullptr;
  UBYTE* end = storage.AllocateBBSRAM(2);
  const bool correct = storage.LoadSentinelBlock(start, START_SENTINEL, end, END_SENTINEL, GetName());
  // A level beyond the maximum is replaced even when the sentinels match, so the brightness
  // calculation starts from a level in range.
  if (!correct) {
    *mLevel = DEFAULT_LEVEL;
    *mAutomaticDimming = 0;
    *mKeyDisabled = 0;
  } else if (*mLevel > MAX_LEVEL) {
    *mLevel = DEFAULT_LEVEL;
  }
  // Loads one switch or LED record. An unusable record is overwritten in storage as well, so that
  // the copy in memory and the stored one agree from the start.
  auto load = [correct](UBYTE* record, cUnitSoftControlSetting& to) {
    cSoftControlSetting setting;
    // A record of an unknown function is taken as unused as well.
    if (!correct || !setting.FromRecord(record) || setting.GetFunction() == 0) {
      // Function 0 is turned into the explicit unused function with an empty text, the one
      // SetupScreen knows how to draw.
      setting.SetUnused("");
      setting.ToRecord(record);
    }
    to = cUnitSoftControlSetting(setting);
  };
  for (int layer = 0; layer < d.mLayers; ++layer) {
    for (int c = 0; c < d.mContinuous; ++c) {
      UBYTE* record = ControllerStorage(layer, c);
      cIPCtlrContinuousControllerSetting& setting = mControllers[size_t(ControllerRecord(layer, c))];
      if (correct) {
        setting.FromRecord(record);
      } else {
        setting.Reset();
        setting.ToRecord(record);
      }
    }
    for (int k = 0; k < d.mKeys; ++k) {
      load(SwitchStorage(layer, k, true), mSwitches[size_t(SwitchRecord(layer, k, true))]);
      load(SwitchStorage(layer, k, false), mSwitches[size_t(SwitchRecord(layer, k, false))]);
    }
    for (int l = 0; l < d.mLEDs; ++l) load(LEDStorage(layer, l), mLEDSettings[size_t(LEDRecord(layer, l))]);
  }
  return correct;
}

// No range check. A controller number equal to mContinuous is allowed and gives the first byte
// after the controllers, where the switch records begin; the two methods below rely on that.
UBYTE* cIPCtlrManager::ControllerStorage(int layer, int controller) const {
  const sDimensions& d = mDimensions;
  const int layerSize = d.mContinuous * CC_RECORD + d.mKeys * 2 * RECORD + d.mLEDs * RECORD;
  return mLayerStorage + layer * layerSize + controller * CC_RECORD;
}

// Press and release alternate: key 2 has its press in record 4 and its release in record 5,
// counted from the first switch record.
UBYTE* cIPCtlrManager::SwitchStorage(int layer, int key, bool press) const {
  return ControllerStorage(layer, mDimensions.mContinuous) + (key * 2 + (press ? 0 : 1)) * RECORD;
}

// The LED records follow two records per key, so with 6 keys LED 1 is record 13 after the
// controllers.
UBYTE* cIPCtlrManager::LEDStorage(int layer, int led) const {
  return ControllerStorage(layer, mDimensions.mContinuous) + (mDimensions.mKeys * 2 + led) * RECORD;
}

// Returns whether anything changed. An equal setting is not written again, and the caller uses the
// false to leave the running control alone.
bool cIPCtlrManager::StoreSwitch(int layer, int key, bool press, const cSoftControlSetting& setting) {
  cUnitSoftControlSetting& stored = mSwitches[size_t(SwitchRecord(layer, key, press))];
  if (stored == setting) return false;
  stored = cUnitSoftControlSetting(setting);
  setting.ToRecord(SwitchStorage(layer, key, press));
  return true;
}

bool cIPCtlrManager::StoreLED(int layer, int led, const cSoftControlSetting& setting) {
  cUnitSoftControlSetting& stored = mLEDSettings[size_t(LEDRecord(layer, led))];
  if (stored == setting) return false;
  stored = cUnitSoftControlSetting(setting);
  setting.ToRecord(LEDStorage(layer, led));
  return true;
}

// Writes without comparing; NewContinuousControllerSetting has already returned if its own setting
// is unchanged.
void cIPCtlrManager::StoreController(int layer, int controller, const cIPCtlrContinuousControllerSetting& setting) {
  mControllers[size_t(ControllerRecord(layer, controller))] = setting;
  setting.ToRecord(ControllerStorage(layer, controller));
}

// The answer goes into the packing and unpacking of switch and LED settings. Without a
// configuration it is false.
bool cIPCtlrManager::SixtyFourInputs() const { return mConfiguration && mConfiguration->GetMaxInputs() >= 64; }

// The layer counts only for per-layer blocks. With 6 items per layer, layer 1, item 2 is the
// block's first method plus 8; for other blocks the callers pass layer 0.
VX_NET_DATA_SCALE cIPCtlrManager::Method(eBlock block, int layer, int item) const {
  return VX_NET_DATA_SCALE(FirstMethod(mManagerType, block) + (IsPerLayer(block) ? layer * PerLayer(mDimensions, block) : 0) +
                           item);
}

// --- Accessors

const cUnitSoftControlSetting& cIPCtlrManager::GetPressSetting(int layer, int key) const {
  // The setting accessors do not check their indexes, so callers have to pass a layer and item
  // that exist.
  return mSwitches[size_t(SwitchRecord(layer, key, true))];
}
const cUnitSoftControlSetting& cIPCtlrManager::GetReleaseSetting(int layer, int key) const {
  return mSwitches[size_t(SwitchRecord(layer, key, false))];
}
const cUnitSoftControlSetting& cIPCtlrManager::GetLEDSetting(int layer, int led) const {
  return mLEDSettings[size_t(LEDRecord(layer, led))];
}
const cIPCtlrContinuousControllerSetting& cIPCtlrManager::GetControllerSetting(int layer, int controller) const {
  return mControllers[size_t(ControllerRecord(layer, controller))];
}
// The object accessors do check, and return null for a number out of range. An existing slot can
// be null too, while its control is being replaced.
cSoftSwitchControl* cIPCtlrManager::GetPressObject(int key) const {
  return key >= 0 && key < int(mPress.size()) ? mPress[size_t(key)].get() : nullptr;
}
cSoftSwitchControl* cIPCtlrManager::GetReleaseObject(int key) const {
  return key >= 0 && key < int(mRelease.size()) ? mRelease[size_t(key)].get() : nullptr;
}
cSoftLEDControl* cIPCtlrManager::GetLEDObject(int led) const {
  return led >= 0 && led < int(mLEDs.size()) ? mLEDs[size_t(led)].get() : nullptr;
}
cIPCtlrLCDScreenManager* cIPCtlrManager::GetScreen(int screen) const {
  return screen >= 0 && screen < int(mScreens.size()) ? mScreens[size_t(screen)].get() : nullptr;
}
cIPCtlrSoftCCSettingManager* cIPCtlrManager::GetSettingManager(int controller) const {
  return controller >= 0 && controller < int(mSettingManagers.size()) ? mSettingManagers[size_t(controller)].get()
                                                                       : nullptr;
}
// Goes from a first-row controller to the one below it in the second row. With Half() at 4,
// controller 1 leads to 5. Second-row numbers give null, and so does a model without push
// switches.
cIPCtlrSoftCCSettingManager* cIPCtlrManager::GetShiftedControl(int controller) const {
  if (mDimensions.mPushSwitches == 0 || controller < 0 || controller >= Half()) return nullptr;
  return GetSettingManager(controller + Half());
}
// The way back: with Half() at 4, controller 5 leads to 1, and first-row numbers give null.
cIPCtlrSoftCCSettingManager* cIPCtlrManager::GetNonShiftedControl(int controller) const {
  if (mDimensions.mPushSwitches == 0 || controller < Half()) return nullptr;
  return GetSettingManager(controller - Half());
}
bool cIPCtlrManager::GetLatchingState(int pushSwitch) const {
  return pushSwitch >= 0 && pushSwitch < int(mLatching.size()) && mLatching[size_t(pushSwitch)];
}

// --- Sub-objects and soft controls

void cIPCtlrManager::CreateSubObjects() {
  // The order matters: the setting managers are handed screens, the LEDs are named after the press
  // switches, and creating an LED draws on a screen and on a KP1 asks the setting manager. Each
  // group needs the ones before it.
  const sDimensions& d = mDimensions;
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  mScreens.resize(size_t(d.mScreens));
  for (int s = 0; s < d.mScreens; ++s) {
    std::snprintf(name, sizeof(name), nObjectNames::IP_CONTROLLER_LCD_SCREEN_MANAGER, mLabel, s + 1);
    mScreens[size_t(s)].reset(new cIPCtlrLCDScreenManager(name));
  }
  mSettingManagers.resize(size_t(d.mContinuous));
  for (int c = 0; c < d.mContinuous; ++c) {
    std::snprintf(name, sizeof(name), "%s Continuous Controller Manager %02d", mLabel, c + 1);
    // Controller c draws on screen c modulo the screen count; from the screen count on it is
    // a second-row controller.
    mSettingManagers[size_t(c)].reset(new cIPCtlrSoftCCSettingManager(
        name, GetControllerSetting(mCurrentLayer, c), this, c, d.mScreens ? GetScreen(c % d.mScreens) : nullptr,
        mSceneHeaders, *mConfiguration, c >= d.mScreens));
  }
  // The slots have to exist before the create methods, which index them without a check.
  mPress.resize(size_t(d.mKeys));
  mRelease.resize(size_t(d.mKeys));
  mLEDs.resize(size_t(d.mLEDs));
  CreateSoftSwitches();
  CreateSoftLEDs();
  for (int c = 0; c < d.mContinuous; ++c)
    mSettingManagers[size_t(c)]->NewSetting(GetControllerSetting(mCurrentLayer, c), *mConfiguration);
}

void cIPCtlrManager::CreateSoftSwitch(int key, bool press) {
  tOwned<cSoftSwitchControl>& slot = press ? mPress[size_t(key)] : mRelease[size_t(key)];
  // The old control goes first. If the function is unchanged the new control gets the very same
  // name, and two objects of one name would exist for a moment.
  slot.reset();
  const cUnitSoftControlSetting& setting =
      press ? GetPressSetting(mCurrentLayer, key) : GetReleaseSetting(mCurrentLayer, key);
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  // The function number is part of the name, and CreateSoftLED builds the same text to refer to
  // the press switch. Both formats have to be changed together.
  std::snprintf(name, sizeof(name),
                press ? "%s Soft Switch Press %02d - Type = %02d" : "%s Soft Switch Release %02d - Type = %02d",
                mLabel, key + 1, int(setting.GetFunction()));
  slot = setting.CreateSoftControl(name, press, GetName(), *mConfiguration, nullptr, mSceneHeaders,
                                   cUnitSoftControlSetting::NO_PANEL_KEY);
}

void cIPCtlrManager::CreateSoftLED(int led) {
  mLEDs[size_t(led)].reset();
  const cUnitSoftControlSetting& setting = GetLEDSetting(mCurrentLayer, led);
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(name, sizeof(name), "%s Soft LED %02d - Type = %02d", mLabel, led + 1, int(setting.GetFunction()));
  char switchName[MAX_OBJECT_NAME_LENGTH + 1];
  // Names the press control of the key with the LED's number, which is why the switches are
  // created before the LEDs. An LED beyond the last key has no such switch and uses type 0.
  std::snprintf(switchName, sizeof(switchName), "%s Soft Switch Press %02d - Type = %02d", mLabel, led + 1,
                led < mDimensions.mKeys ? int(GetPressSetting(mCurrentLayer, led).GetFunction()) : 0);
  // The LED is given the manager's name and the method of its LED state. That block is not per
  // layer, so the method is the same whichever layer is current.
  mLEDs[size_t(led)] = setting.CreateSoftLED(name, switchName, GetName(), UWORD(Method(BLOCK_LED_STATES, 0, led)),
                                             *mConfiguration);
  // Comes after the LED is in its slot, because the picture of a mute button takes its state from
  // the LED's colour.
  SetupScreen(led);
}

void cIPCtlrManager::CreateSoftSwitches() {
  for (int k = 0; k < mDimensions.mKeys; ++k) {
    CreateSoftSwitch(k, true);
    CreateSoftSwitch(k, false);
  }
}

void cIPCtlrManager::CreateSoftLEDs() {
  for (int l = 0; l < mDimensions.mLEDs; ++l) CreateSoftLED(l);
}

// --- Screens

void cIPCtlrManager::SetupScreen(int n) {
  const sDimensions& d = mDimensions;
  // On a KP1 the south widget belongs to the continuous controller: a mute button when the
  // controller is configured with shift to mute, blank text otherwise. The method then goes on, as
  // an LED of the same number may still have its own widget.
  if (mManagerType == IPCTLR_KP1 && n >= 0 && n < d.mPushSwitches && GetScreen(n)) {
    cIPCtlrSoftCCSettingManager* manager = GetSettingManager(n);
    if (manager && manager->IsConfigured() && manager->GetSetting().mShiftToMute)
      GetScreen(n)->SetSouthWidget(LCD_SOUTH_BUTTON, TEXT_ALIGN_LEFT, "Mute", LCD_IMAGE_RED, manager->GetChannelMute());
    else
      GetScreen(n)->SetSouthWidget(LCD_SOUTH_TEXT, eTextHAlign(1), "", LCD_IMAGE_GREY, false);
  }
  // LEDs share out the widgets: the first mScreens take the north ones, the next mScreens the
  // south ones. With 4 screens LED 5 is the south widget of screen 1; LEDs from 8 on have none.
  if (n < 0 || n >= d.mLEDs || d.mScreens == 0) return;
  cIPCtlrLCDScreenManager* screen = nullptr;
  bool north = true;
  if (n < d.mScreens) {
    screen = GetScreen(n);
  } else if (n < 2 * d.mScreens) {
    screen = GetScreen(n - d.mScreens);
    north = false;
  }
  if (!screen) return;
  const cUnitSoftControlSetting& setting = GetLEDSetting(mCurrentLayer, n);
  const ULONG function = setting.GetFunction();
  // These starting values are a blank grey text widget. A function without a case below is drawn
  // that way, which also clears what the widget showed before.
  bool button = false;
  std::string text;
  eLCDButtonImages image = LCD_IMAGE_GREY;
  bool state = false;
  if (IsMute(function)) {
    button = true;
    // A control that switches muting on is labelled by its own type, not by the present mute
    // state; the state is shown by the LED below.
    const bool on = setting.GetMuteData().mMuteType == S::MUTE_ON;
    text = on ? "On" : "Mute";
    image = on ? LCD_IMAGE_GREEN : LCD_IMAGE_RED;
    // The LED object can be missing if none was created for the setting; the button is then drawn
    // as off.
    cSoftLEDControl* led = GetLEDObject(n);
    state = led && led->GetLEDColour() != LED_OFF;
  } else if (function == S::SCENE_RECALL) {
    button = true;
    const cSceneHeader* header =
        mSceneHeaders ? mSceneHeaders->GetSceneHeader(setting.GetSceneRecallData().mScene) : nullptr;
    // At most 10 characters are read, so a name that fills its field without a terminating zero is
    // not overrun. Without a header the button stays unlabelled.
    if (header) text.assign(header->name, strnlen(header->name, 10));
    image = LCD_IMAGE_GREEN;
  } else if (function == S::PAGING) {
    button = true;
    text = "Page";
    image = LCD_IMAGE_GREEN;
  } else if (function == S::UNUSED) {
    text = setting.GetUnusedData().mDisplayText;
  }
  if (north)
    screen->SetNorthWidget(button ? LCD_NORTH_BUTTON : LCD_NORTH_TEXT, text.c_str(), image, state);
  else
    screen->SetSouthWidget(button ? LCD_SOUTH_BUTTON : LCD_SOUTH_TEXT, TEXT_ALIGN_LEFT, text.c_str(), image, state);
}

void cIPCtlrManager::ShowWidgets(int column) {
  // For a first-row column the difference is negative and the cast wraps it: with Half() at 4,
  // column 1 gives 253, which SetupScreen drops as out of range. For a second-row column it is the
  // first-row widget above.
  SetupScreen(UBYTE(column - Half()));
  SetupScreen(column);
}

void cIPCtlrManager::NewSceneHeader(UWORD scene) {
  // Looks at the current layer alone. LEDs of other layers pick up the new name when their layer
  // becomes current, because creating them draws them.
  for (int l = 0; l < mDimensions.mLEDs; ++l) {
    const cUnitSoftControlSetting& setting = GetLEDSetting(mCurrentLayer, l);
    if (setting.GetFunction() == S::SCENE_RECALL && setting.GetSceneRecallData().mScene == scene) SetupScreen(l);
  }
}

// --- Links to the controller

void cIPCtlrManager::CreateAssignments() {
  const sDimensions& d = mDimensions;
  const sParameterLinkingCommand::tNotFoundCallback failed = LinkFailedHandler();
  char path[MAX_OBJECT_PATH_LENGTH + 1];
  // Builds the path of an object on the controller. Each call overwrites the one path buffer, so a
  // statement may not use two results at once.
  auto controller = [&](const char* format, int n) {
    char object[MAX_OBJECT_NAME_LENGTH + 1];
    std::snprintf(object, sizeof(object), format, n);
    std::snprintf(path, sizeof(path), "%s/%s", GetTargetHostName(), object);
    return path;
  };
  // Key states are linked from the controller's object to the manager, LED states from the manager
  // to the controller's object; the end that produces the state is named first. The controller's
  // objects count from 1, the manager's items from 0.
  for (int k = 0; k < d.mKeys; ++k)
    QueueParameterLink(controller(nObjectNames::IP_CONTROLLER_SOFT_SWITCH, k + 1), 4096, GetName(),
                       Method(BLOCK_KEY_STATES, 0, k), false, false, false, false, failed);
  for (int l = 0; l < d.mLEDs; ++l)
    QueueParameterLink(GetName(), Method(BLOCK_LED_STATES, 0, l),
                       controller(nObjectNames::IP_CONTROLLER_SOFT_LED, l + 1), 4096, true, false, false, false,
                       failed);
  for (int p = 0; p < d.mPushSwitches; ++p) {
    QueueParameterLink(controller("IP Controller Multi CC Switch %02d", p + 1), 4096, GetName(),
                       Method(BLOCK_PUSH_STATES, 0, p), true, true, false, false, failed);
    QueueParameterLink(GetName(), Method(BLOCK_LATCHING_STATES, 0, p),
                       controller(nObjectNames::IP_CONTROLLER_LATCHING_SWITCH, p + 1), 4096, true, false, false,
                       false, failed);
  }
  for (int c = 0; c < d.mContinuous; ++c) {
    QueueParameterLink(GetName(), Method(BLOCK_RANGES, 0, c),
                       controller(nObjectNames::IP_CONTROLLER_CONTINUOUS, c + 1), 4098, true, false, false, false,
                       failed);
    QueueParameterLink(GetName(), Method(BLOCK_VALUES, 0, c),
                       controller(nObjectNames::IP_CONTROLLER_CONTINUOUS, c + 1), 4096, true, true, false, false,
                       failed);
  }
  std::snprintf(path, sizeof(path), "%s/IP Controller Brightness Object", GetTargetHostName());
  QueueParameterLink(GetName(), PARAMETER_BRIGHTNESS_VALUE, path, 4096, true, false, false, false, failed);
  // The other models get no brightness key link; their level is changed through
  // PARAMETER_BRIGHTNESS_LEVEL.
  if (mManagerType == IPCTLR_KP6 || mManagerType == IPCTLR_KP8) {
    std::snprintf(path, sizeof(path), "%s/IP Controller Brightness Switch", GetTargetHostName());
    QueueParameterLink(path, 4096, GetName(), PARAMETER_BRIGHTNESS_KEY, false, false, false, false, failed);
  }
  // Each screen object links its own parameters and gets this manager for the case that a link
  // fails.
  for (int s = 0; s < d.mScreens; ++s)
    mScreens[size_t(s)]->LinkToLCDScreen(controller(nObjectNames::IP_CONTROLLER_LCD_SCREEN, s + 1), this);
}

// --- Messages

bool cIPCtlrManager::HandleMethod(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  // The layer is coded in the method number: METHOD_GET_LAYER + 2 asks for layer 2. Six numbers
  // are claimed for every model, and the handlers refuse the layers a model lacks.
  if (method >= METHOD_GET_LAYER && method < METHOD_GET_LAYER + 6) {
    GetLayerStatus(message);
    return true;
  }
  if (method >= METHOD_SET_LAYER && method < METHOD_SET_LAYER + 6) {
    SetLayerStatus(message);
    return true;
  }
  return cIPCtlrManagerBase::HandleMethod(message);
}

cParameterObject::eSetResult cIPCtlrManager::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                          cVIDurMessage& message, eParameterOrigin origin) {
  // PARAMETER_INFORM leaves it to the caller to tell the subscribers. PARAMETER_HANDLED is
  // returned where nothing should follow or where the called method has already informed what
  // changed.
  switch (parameter.Kind()) {
    case PARAMETER_BRIGHTNESS_KEY:
      BrightnessSwitchPressed(value.Flag());
      // Clearing the counter is all an input does to end dimming: the next ActionTick finds it
      // below the limit and restores normal brightness.
      mDimmingCounter = 0;
      return PARAMETER_HANDLED;
    case PARAMETER_BRIGHTNESS_LEVEL:
      // Tested before the store, since mLevel points straight into non-volatile storage.
      if (value.Byte() > MAX_LEVEL) return PARAMETER_REFUSED;
      *mLevel = value.Byte();
      SetNormalBrightness();
      mDimmingCounter = 0;
      return PARAMETER_INFORM;
    case PARAMETER_LAYER:
      // Checked here because LayerChanged uses the number as it is. The writer is answered with
      // the layer still in force.
      if (value.Byte() >= mDimensions.mLayers) {
        ERR_TRACE("%s: layer %d refused, the controller has %d", GetName(), int(value.Byte()), mDimensions.mLayers);
        return InformHeldValue(parameter, message);
      }
      LayerChanged(value.Byte());
      return PARAMETER_INFORM;
    case PARAMETER_AUTOMATIC_DIMMING:
      *mAutomaticDimming = value.Byte();
      // ActionTick returns early once automatic dimming is off, so displays that are dimmed at
      // this moment would stay dark without this.
      if (!value.Byte() && mDimmed) SetNormalBrightness();
      return PARAMETER_INFORM;
    case PARAMETER_IDENTIFY:
      SetIdentify(value.Flag());
      return PARAMETER_INFORM;
    case PARAMETER_KEY_DISABLED:
      *mKeyDisabled = value.Byte();
      return PARAMETER_INFORM;
    default:
      break;
  }
  if (!IsBlockKind(parameter.Kind())) return cIPCtlrManagerBase::SetParameter(parameter, value, message, origin);
  const eBlock block = eBlock(parameter.Kind() - KIND_BLOCK);
  // Only per-layer blocks have the layer in mFirst; in the others mFirst is the item, and the
  // layer is held at 0.
  const int layer = IsPerLayer(block) ? parameter.mFirst : 0;
  const int item = IsPerLayer(block) ? parameter.mSecond : parameter.mFirst;
  switch (block) {
    case BLOCK_KEY_STATES:
      // Both controls get every change of the key with the same flag; the press argument at their
      // creation tells them apart. Either can be null when its setting yields no control.
      if (mPress[size_t(item)]) mPress[size_t(item)]->SwitchStateChanged(value.Flag());
      if (mRelease[size_t(item)]) mRelease[size_t(item)]->SwitchStateChanged(value.Flag());
      mDimmingCounter = 0;
      return PARAMETER_INFORM;
    case BLOCK_LED_STATES:
      // The same division of LEDs over north and south widgets as in SetupScreen. Only the state
      // is passed on, so the text and image drawn there stay.
      if (item < mDimensions.mScreens)
        mScreens[size_t(item)]->SetNorthWidgetState(value.Byte());
      else if (item < 2 * mDimensions.mScreens)
        mScreens[size_t(item - mDimensions.mScreens)]->SetSouthWidgetState(value.Byte());
      return PARAMETER_INFORM;
    case BLOCK_PUSH_STATES:
      MultiCCSwitchStateChanged(item, value.Flag());
      mDimmingCounter = 0;
      return PARAMETER_HANDLED;
    case BLOCK_VALUES:
      mSettingManagers[size_t(item)]->ContinuousControllerValueChanged(value.Word());
      // Stored after the call, so the incoming value is the one informed even if the setting
      // manager wrote a value of its own meanwhile.
      mValues[size_t(item)] = value.Word();
      mDimmingCounter = 0;
      return PARAMETER_INFORM;
    case BLOCK_PRESS_SETTINGS:
    case BLOCK_RELEASE_SETTINGS:
    case BLOCK_LED_SETTINGS: {
      cSoftControlSetting setting;
      int offset = 0;
      const char* reason = nullptr;
      // Unpacked into a local setting, so a refused message leaves both the stored setting and the
      // running control as they were.
      if (!setting.FromMessage(message, offset, SixtyFourInputs(), &reason)) {
        ERR_TRACE("%s: setting 0x%X refused: %s", GetName(), message.mMethod, reason ? reason : "");
        return PARAMETER_HANDLED;
      }
      if (block == BLOCK_PRESS_SETTINGS)
        NewSoftSwitchPressSetting(layer, item, setting);
      else if (block == BLOCK_RELEASE_SETTINGS)
        NewSoftSwitchReleaseSetting(layer, item, setting);
      else
        NewSoftLEDSetting(layer, item, setting);
      return PARAMETER_INFORM;
    }
    case BLOCK_CONTROLLER_SETTINGS: {
      cIPCtlrContinuousControllerSetting setting;
      int offset = 0;
      const char* reason = nullptr;
      // As with the switches, nothing is stored or informed unless the whole setting could be
      // read.
      if (!setting.FromMessage(message, offset, &reason)) {
        ERR_TRACE("%s: controller setting 0x%X refused: %s", GetName(), message.mMethod, reason ? reason : "");
        return PARAMETER_HANDLED;
      }
      NewContinuousControllerSetting(layer, item, setting);
      return PARAMETER_INFORM;
    }
    default:
      return PARAMETER_HANDLED;
  }
}

bool cIPCtlrManager::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case PARAMETER_BRIGHTNESS_VALUE: {
      // The same word three times, high byte first: 0x1234 is sent as 12 34 12 34 12 34.
      const UBYTE bytes[6] = {UBYTE(mBrightnessValue >> 8), UBYTE(mBrightnessValue), UBYTE(mBrightnessValue >> 8),
                              UBYTE(mBrightnessValue), UBYTE(mBrightnessValue >> 8), UBYTE(mBrightnessValue)};
      nParameterValue::SetBytes(value, bytes, sizeof(bytes));
      return true;
    }
    case PARAMETER_BRIGHTNESS_LEVEL:
      nParameterValue::SetUBYTE(value, *mLevel);
      return true;
    case PARAMETER_LAYER:
      nParameterValue::SetUBYTE(value, mCurrentLayer);
      return true;
    case PARAMETER_AUTOMATIC_DIMMING:
      nParameterValue::SetUBYTE(value, *mAutomaticDimming);
      return true;
    case PARAMETER_IDENTIFY:
      nParameterValue::SetFlag(value, mIdentify);
      return true;
    case PARAMETER_KEY_DISABLED:
      nParameterValue::SetUBYTE(value, *mKeyDisabled);
      return true;
    // A key press is an event and not kept, so there is no value to read.
    case PARAMETER_BRIGHTNESS_KEY:
      return false;
    default:
      break;
  }
  if (!IsBlockKind(parameter.Kind())) return cIPCtlrManagerBase::GetParameter(parameter, value);
  const eBlock block = eBlock(parameter.Kind() - KIND_BLOCK);
  const int layer = IsPerLayer(block) ? parameter.mFirst : 0;
  const int item = IsPerLayer(block) ? parameter.mSecond : parameter.mFirst;
  switch (block) {
    case BLOCK_LED_STATES: {
      // Read from the live LED, so it needs no stored copy; a slot without an LED reads as off.
      cSoftLEDControl* led = mLEDs[size_t(item)].get();
      nParameterValue::SetUBYTE(value, UBYTE(led ? led->GetLEDColour() : LED_OFF));
      return true;
    }
    case BLOCK_PUSH_STATES:
      nParameterValue::SetFlag(value, mSettingManagers[size_t(item)]->GetRotarySwitchState());
      return true;
    case BLOCK_LATCHING_STATES: {
      // A push switch latches when the second-row controller of its column has a function and is
      // not overridden. This is the rule of UpdateContinuousControllerLatching, worked out afresh
      // for each read.
      const cIPCtlrSoftCCSettingManager* shifted = mSettingManagers[size_t(item + mDimensions.mPushSwitches)].get();
      nParameterValue::SetFlag(value, !shifted->IsOverridden() && shifted->GetSetting().mFunction != 0);
      return true;
    }
    case BLOCK_VALUES:
      nParameterValue::SetUWORD(value, mValues[size_t(item)]);
      return true;
    case BLOCK_RANGES: {
      const UWORD minimum = mRangeMinimum[size_t(item)];
      const UWORD maximum = mRangeMaximum[size_t(item)];
      // Minimum, maximum and flag, words high byte first. The initial range of 0 to 0xFFFF without
      // the flag is 00 00 FF FF 00.
      const UBYTE bytes[RANGE_SIZE] = {UBYTE(minimum >> 8), UBYTE(minimum), UBYTE(maximum >> 8), UBYTE(maximum),
                                       UBYTE(mRangeFlag[size_t(item)] ? 1 : 0)};
      nParameterValue::SetBytes(value, bytes, RANGE_SIZE);
      return true;
    }
    case BLOCK_PRESS_SETTINGS:
      GetPressSetting(layer, item).SetLengthAndPackMessage(value);
      return true;
    case BLOCK_RELEASE_SETTINGS:
      GetReleaseSetting(layer, item).SetLengthAndPackMessage(value);
      return true;
    case BLOCK_LED_SETTINGS:
      GetLEDSetting(layer, item).SetLengthAndPackMessage(value);
      return true;
    case BLOCK_CONTROLLER_SETTINGS:
      GetControllerSetting(layer, item).SetLengthAndPackMessage(value);
      return true;
    // Key states end here: they are passed on to the switch controls without being kept.
    default:
      return false;
  }
}

void cIPCtlrManager::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                     VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod == PARAMETER_BRIGHTNESS_VALUE) {
    // A new brightness subscriber starts at the normal brightness.
    mBrightnessValue = UWORD(*mLevel * BRIGHTNESS_STEP);
    mDimmed = false;
    mDimmingCounter = 0;
  }
  // The base is called last so that it finds the brightness already reset.
  cIPCtlrManagerBase::UpdateNewObject(connectionId, handle, method, sourceMethod);
}

// --- Settings

void cIPCtlrManager::NewSoftSwitchPressSetting(int layer, int key, const cSoftControlSetting& setting) {
  // StoreSwitch does not check its indexes, so this does. A change on another layer is just
  // stored, and LayerChanged creates its control later. Informing the subscribers is left to the
  // caller.
  if (layer < 0 || layer >= mDimensions.mLayers || key < 0 || key >= mDimensions.mKeys) return;
  if (StoreSwitch(layer, key, true, setting) && layer == mCurrentLayer) CreateSoftSwitch(key, true);
}

void cIPCtlrManager::NewSoftSwitchReleaseSetting(int layer, int key, const cSoftControlSetting& setting) {
  if (layer < 0 || layer >= mDimensions.mLayers || key < 0 || key >= mDimensions.mKeys) return;
  if (StoreSwitch(layer, key, false, setting) && layer == mCurrentLayer) CreateSoftSwitch(key, false);
}

void cIPCtlrManager::NewSoftLEDSetting(int layer, int led, const cSoftControlSetting& setting) {
  if (layer < 0 || layer >= mDimensions.mLayers || led < 0 || led >= mDimensions.mLEDs) return;
  // Creating the LED also redraws its screen widget, so a new text or function shows at once.
  if (StoreLED(layer, led, setting) && layer == mCurrentLayer) CreateSoftLED(led);
}

// Keeps crosspoint pairs whole: an input select on the second row and a select level on the first
// row belong together. Writing one half creates or adapts the other, and replacing one half by
// another function clears the other. The caller informs controller c; this method informs what
// else it altered.
void cIPCtlrManager::NewContinuousControllerSetting(int layer, int c, const cIPCtlrContinuousControllerSetting& setting) {
  const sDimensions& d = mDimensions;
  if (layer < 0 || layer >= d.mLayers || c < 0 || c >= d.mContinuous) return;
  const cIPCtlrContinuousControllerSetting old = GetControllerSetting(layer, c);
  if (old == setting) return;
  const int half = Half();
  const bool second = IsSecondRow(c);
  const bool current = layer == mCurrentLayer;
  // Function 10 lives on a second-row controller, 11 on its first-row partner; in the
  // other row they pair nothing.
  const bool selectOnSecond = second && setting.mFunction == CC_CROSSPOINT_INPUT_SELECT;
  const bool levelOnFirst = !second && setting.mFunction == CC_CROSSPOINT_SELECT_LEVEL;
  // Looks at the old setting in the same row positions, so that a pair about to be broken can be
  // recognised.
  const bool wasPaired = (second && old.mFunction == CC_CROSSPOINT_INPUT_SELECT) ||
                         (!second && old.mFunction == CC_CROSSPOINT_SELECT_LEVEL);
  const int partner = second ? c - half : c + half;
  cIPCtlrContinuousControllerSetting stored = setting;
  bool partnerChanged = false;
  cIPCtlrContinuousControllerSetting partnerSetting =
      partner >= 0 && partner < d.mContinuous ? GetControllerSetting(layer, partner) : Unused();
  if (selectOnSecond) {
    // Above 255 the channel stays an invalid one rather than wrapping onto a real input.
    const UBYTE channel = UBYTE(setting.mMinimum / 100 > 255 ? 255 : setting.mMinimum / 100);
    // The minimum of an input select counts in hundreds, so 1200 means channel 12. A level already
    // in place takes over the two channels and keeps its own range, flags and text; otherwise a
    // new one is made with the bounds given here.
    if (partnerSetting.mFunction == CC_CROSSPOINT_SELECT_LEVEL) {
      partnerSetting.mChannel = channel;
      partnerSetting.mSecondChannel = setting.mSecondChannel;
    } else {
      partnerSetting = cIPCtlrContinuousControllerSetting(CC_CROSSPOINT_SELECT_LEVEL, channel, setting.mSecondChannel,
                                                          0x4500, 0x8A00, true, 0, true, false, false, "");
    }
    partnerChanged = true;
  } else if (levelOnFirst) {
    // An input select already in place has priority: the new level takes its channels, for example
    // channel 7 from a minimum of 700. The select itself is unchanged and needs no storing.
    if (partnerSetting.mFunction == CC_CROSSPOINT_INPUT_SELECT) {
      stored.mSecondChannel = partnerSetting.mSecondChannel;
      stored.mChannel = UBYTE(partnerSetting.mMinimum / 100 > 255 ? 255 : partnerSetting.mMinimum / 100);
    } else {
      // Equal bounds hold the new select on a single input. Channel 12 gives 1200 to 1200, and
      // dividing by 100 leads back to 12. The largest channel, 255, gives 25500 and fits the word.
      const UWORD bound = UWORD(setting.mChannel * 100);
      partnerSetting = cIPCtlrContinuousControllerSetting(CC_CROSSPOINT_INPUT_SELECT, 0, setting.mSecondChannel,
                                                          bound, bound, false, 0, false, false, false, "");
      partnerChanged = true;
    }
  } else if (wasPaired) {
    // Reached when the new setting is no half of a pair but the old one was; the half left over
    // would have nothing to work with.
    partnerSetting = Unused();
    partnerChanged = true;
  }
  // Both halves are stored before either is renewed, because RenewController reads the settings
  // back from memory.
  StoreController(layer, c, stored);
  if (partnerChanged) StoreController(layer, partner, partnerSetting);
  if (current) {
    RenewController(c);
    if (partnerChanged) RenewController(partner);
    // A dissolved pair turns latching off directly. In the other cases it follows from the
    // second-row controller as it stands after the renewal.
    if (wasPaired && !selectOnSecond && !levelOnFirst)
      SetContinuousControllerLatching(second ? c - half : c, false);
    else
      UpdateContinuousControllerLatching(c);
    ShowWidgets(c);
  }
  // The caller knows of controller c alone, so the partner is informed here, on whatever layer it
  // lies.
  if (partnerChanged) InformParameter(Method(BLOCK_CONTROLLER_SETTINGS, layer, partner));
  // A first-row setting the pairing altered goes to the writer as well.
  if (stored != setting) InformParameter(Method(BLOCK_CONTROLLER_SETTINGS, layer, c));
}

// Value and range are reset before NewSetting, so that what the setting manager then sets through
// the methods below is not wiped out.
void cIPCtlrManager::RenewController(int c) {
  mValues[size_t(c)] = 0;
  mRangeMinimum[size_t(c)] = 0;
  mRangeMaximum[size_t(c)] = 0xFFFF;
  mRangeFlag[size_t(c)] = false;
  mSettingManagers[size_t(c)]->NewSetting(GetControllerSetting(mCurrentLayer, c), *mConfiguration);
}

// The way from the unit to the controller. The setting manager is not called back, unlike for a
// value that arrives in SetParameter.
void cIPCtlrManager::SetContinuousControllerValue(int controller, UWORD value) {
  if (controller < 0 || controller >= mDimensions.mContinuous) return;
  mValues[size_t(controller)] = value;
  InformParameter(Method(BLOCK_VALUES, 0, controller));
}

void cIPCtlrManager::SetContinuousControllerRange(int controller, UWORD minimum, UWORD maximum, bool flag) {
  if (controller < 0 || controller >= mDimensions.mContinuous) return;
  // All three parts are stored before the single inform, so the packed range does not mix old and
  // new bounds.
  mRangeMinimum[size_t(controller)] = minimum;
  mRangeMaximum[size_t(controller)] = maximum;
  mRangeFlag[size_t(controller)] = flag;
  InformParameter(Method(BLOCK_RANGES, 0, controller));
}

void cIPCtlrManager::SetContinuousControllerLatching(int pushSwitch, bool latching) {
  if (pushSwitch < 0 || pushSwitch >= mDimensions.mPushSwitches) return;
  mLatching[size_t(pushSwitch)] = latching;
  InformOwnUBYTE(Method(BLOCK_LATCHING_STATES, 0, pushSwitch), latching ? 1 : 0);
}

void cIPCtlrManager::UpdateContinuousControllerLatching(int c) {
  if (mDimensions.mPushSwitches == 0) return;
  // Accepts a controller of either row and finds the second-row one, whose setting decides.
  const cIPCtlrSoftCCSettingManager* secondRow = IsSecondRow(c) ? GetSettingManager(c) : GetShiftedControl(c);
  if (!secondRow) return;
  // Push switches are numbered by column: with 4 screens, second-row controller 5 belongs to
  // switch 1.
  SetContinuousControllerLatching(IsSecondRow(c) ? c - mDimensions.mScreens : c,
                                  !secondRow->IsOverridden() && secondRow->GetSetting().mFunction != 0);
}

void cIPCtlrManager::MultiCCSwitchStateChanged(int n, bool pressed) {
  // One push switch serves both rows of its column, so both managers hear of it. The second
  // argument is false for a state written to the parameter and true in SetCCSwitchState.
  if (cIPCtlrSoftCCSettingManager* manager = GetSettingManager(n)) manager->RotarySwitchStateChanged(pressed, false);
  if (cIPCtlrSoftCCSettingManager* manager = GetSettingManager(n + mDimensions.mPushSwitches))
    manager->RotarySwitchStateChanged(pressed, false);
}

void cIPCtlrManager::SetCCSwitchState(int n, bool pressed) {
  // Also keeps the modulo below from dividing by zero.
  if (mDimensions.mPushSwitches == 0) return;
  // Lets a caller pass a second-row controller: with 4 push switches, 5 becomes switch 1.
  n %= mDimensions.mPushSwitches;
  InformOwnUBYTE(Method(BLOCK_PUSH_STATES, 0, n), pressed ? 1 : 0);
  if (cIPCtlrSoftCCSettingManager* manager = GetSettingManager(n)) manager->RotarySwitchStateChanged(pressed, true);
  if (cIPCtlrSoftCCSettingManager* manager = GetSettingManager(n + mDimensions.mPushSwitches))
    manager->RotarySwitchStateChanged(pressed, true);
}

// --- Layers and configuration

void cIPCtlrManager::LayerChanged(UBYTE layer) {
  // Set first, since everything below reads the settings of mCurrentLayer. The caller has to have
  // checked the number.
  mCurrentLayer = layer;
  for (int c = 0; c < mDimensions.mContinuous; ++c) {
    RenewController(c);
    if (IsSecondRow(c) && mDimensions.mPushSwitches) {
      const cIPCtlrSoftCCSettingManager* manager = GetSettingManager(c);
      // Comes after the renewal, so the setting manager is asked about its new setting.
      SetContinuousControllerLatching(c - mDimensions.mScreens,
                                      !manager->IsOverridden() && manager->GetSetting().mFunction != 0);
    }
  }
  // Switches before LEDs, as the LEDs are named after the new press controls.
  CreateSoftSwitches();
  CreateSoftLEDs();
}

void cIPCtlrManager::NewMixerConfiguration() {
  // The controls were created for the previous configuration, so all of them are made again; the
  // layer and the stored settings stay as they are.
  CreateSoftSwitches();
  CreateSoftLEDs();
  for (int c = 0; c < mDimensions.mContinuous; ++c) RenewController(c);
}

// --- Status

cIPCtlrManager::sStatus cIPCtlrManager::MakeStatus(int firstLayer, int layers, bool header) const {
  // Serves as the reply and as the starting point for reading. For a read, the counts tell Layout
  // how many settings to expect, and fields missing from the message keep the present values.
  const sDimensions& d = mDimensions;
  sStatus status;
  status.mHeader = header;
  status.mLevel = *mLevel;
  status.mAutomaticDimming = *mAutomaticDimming;
  status.mKeyDisabled = *mKeyDisabled;
  status.mLayers = layers;
  status.mKeys = d.mKeys;
  status.mLEDs = d.mLEDs;
  status.mContinuous = d.mContinuous;
  status.mSixtyFourInputs = SixtyFourInputs();
  for (int layer = firstLayer; layer < firstLayer + layers; ++layer) {
    for (int k = 0; k < d.mKeys; ++k) {
      // The press is pushed before the release; Layout and ApplyStatus count on that order.
      status.mSwitches.push_back(GetPressSetting(layer, k));
      status.mSwitches.push_back(GetReleaseSetting(layer, k));
    }
    for (int l = 0; l < d.mLEDs; ++l) status.mLEDSettings.push_back(GetLEDSetting(layer, l));
    for (int c = 0; c < d.mContinuous; ++c) status.mControllers.push_back(GetControllerSetting(layer, c));
  }
  return status;
}

void cIPCtlrManager::ApplyStatus(const sStatus& status, int firstLayer) {
  const sDimensions& d = mDimensions;
  // The status counts its layers from 0 whatever layer it is for. A single-layer status for layer
  // 3 has its settings at index 0 and applies them to firstLayer 3.
  for (int i = 0; i < status.mLayers; ++i) {
    const int layer = firstLayer + i;
    for (int k = 0; k < d.mKeys; ++k) {
      const cSoftControlSetting& press = status.mSwitches[size_t((i * d.mKeys + k) * 2)];
      const cSoftControlSetting& release = status.mSwitches[size_t((i * d.mKeys + k) * 2 + 1)];
      // Only differences are applied and informed, so sending back an unchanged status rebuilds no
      // control.
      if (press != GetPressSetting(layer, k)) {
        NewSoftSwitchPressSetting(layer, k, press);
        InformParameter(Method(BLOCK_PRESS_SETTINGS, layer, k));
      }
      if (release != GetReleaseSetting(layer, k)) {
        NewSoftSwitchReleaseSetting(layer, k, release);
        InformParameter(Method(BLOCK_RELEASE_SETTINGS, layer, k));
      }
    }
    for (int l = 0; l < d.mLEDs; ++l) {
      const cSoftControlSetting& led = status.mLEDSettings[size_t(i * d.mLEDs + l)];
      if (led != GetLEDSetting(layer, l)) {
        NewSoftLEDSetting(layer, l, led);
        InformParameter(Method(BLOCK_LED_SETTINGS, layer, l));
      }
    }
    for (int c = 0; c < d.mContinuous; ++c) {
      const cIPCtlrContinuousControllerSetting& setting = status.mControllers[size_t(i * d.mContinuous + c)];
      // Compared with what is held at this moment. A first-row level may just have created its
      // second-row partner; when the loop reaches that partner, the status entry is compared with
      // the new setting and replaces it if different.
      if (setting != GetControllerSetting(layer, c)) {
        NewContinuousControllerSetting(layer, c, setting);
        InformParameter(Method(BLOCK_CONTROLLER_SETTINGS, layer, c));
      }
    }
  }
}

void cIPCtlrManager::GetStoredStatus(const cVIDurMessage& message) {
  sStatus status = MakeStatus(0, mDimensions.mLayers, true);
  cStatusCodec::Reply(*this, message, &Layout, status);
}

void cIPCtlrManager::SetStoredStatus(const cVIDurMessage& message, bool) {
  // Starting from the present values means that a version 1 message leaves automatic dimming and
  // the key lock untouched.
  sStatus status = MakeStatus(0, mDimensions.mLayers, true);
  // A message that cannot be read changes nothing, since all fields go to the local status first.
  if (!cStatusCodec::Read(message, GetName(), &Layout, status)) return;
  // A level out of range is traced and skipped, and the rest of the status is still applied.
  if (status.mLevel <= MAX_LEVEL && status.mLevel != *mLevel) {
    *mLevel = UBYTE(status.mLevel);
    InformParameter(PARAMETER_BRIGHTNESS_LEVEL);
  } else if (status.mLevel > MAX_LEVEL) {
    ERR_TRACE("%s: brightness level %d in a status ignored", GetName(), int(status.mLevel));
  }
  // Runs even if the level is unchanged, so that a status also ends dimming. It has to follow the
  // store, because it reads the level.
  SetNormalBrightness();
  if (status.mVersion >= 2 && status.mAutomaticDimming != *mAutomaticDimming) {
    *mAutomaticDimming = status.mAutomaticDimming;
    InformParameter(PARAMETER_AUTOMATIC_DIMMING);
  }
  if (status.mVersion >= 3 && status.mKeyDisabled != *mKeyDisabled) {
    *mKeyDisabled = status.mKeyDisabled;
    InformParameter(PARAMETER_KEY_DISABLED);
  }
  ApplyStatus(status, 0);
}

void cIPCtlrManager::GetLayerStatus(const cVIDurMessage& message) {
  const int layer = int(message.mMethod) - METHOD_GET_LAYER;
  if (layer < 0 || layer >= mDimensions.mLayers) {
    ERR_TRACE("cIPCtlrManager::GetLayerStatus index out of bounds (%d) - ignoring", layer);
    // A get has a requester waiting for a reply, so the failure is sent; a refused set is just
    // traced.
    Reply(message, M_REPLY_FAIL);
    return;
  }
  // One layer without header, so the message has neither version nor brightness fields.
  sStatus status = MakeStatus(layer, 1, false);
  cStatusCodec::Reply(*this, message, &Layout, status);
}

void cIPCtlrManager::SetLayerStatus(const cVIDurMessage& message) {
  const int layer = int(message.mMethod) - METHOD_SET_LAYER;
  if (layer < 0 || layer >= mDimensions.mLayers) {
    ERR_TRACE("cIPCtlrManager::SetLayerStatus index out of bounds (%d) - ignoring", layer);
    return;
  }
  // The header is off here as in GetLayerStatus, so what was read from one layer can be written to
  // another.
  sStatus status = MakeStatus(layer, 1, false);
  if (!cStatusCodec::Read(message, GetName(), &Layout, status)) return;
  ApplyStatus(status, layer);
}

// --- Brightness, dimming and identify

void cIPCtlrManager::SetBrightnessValue(UWORD value) {
  // Changes what the displays show and not the level, so dimming and blinking can use it and
  // SetNormalBrightness can find the way back.
  mBrightnessValue = value;
  InformParameter(PARAMETER_BRIGHTNESS_VALUE);
}

void cIPCtlrManager::SetNormalBrightness() {
  mDimmed = false;
  SetBrightnessValue(UWORD(*mLevel * BRIGHTNESS_STEP));
}

void cIPCtlrManager::DimDisplays() {
  // At level 0 the displays stay at 0 and are not moved to the dimmed value. The flag is still
  // set, so ActionTick does not try again on each tick.
  if (*mLevel != 0) SetBrightnessValue(DIMMED_BRIGHTNESS);
  mDimmed = true;
}

void cIPCtlrManager::BrightnessSwitchPressed(bool pressed) {
  // The release does nothing, and the lock covers this key alone: the level parameter still works.
  // The next line steps the level up and goes from MAX_LEVEL back to 0.
  if (!pressed || *mKeyDisabled) return;
  *mLevel = UBYTE(*mLevel + 1 > MAX_LEVEL ? 0 : *mLevel + 1);
  SetNormalBrightness();
  // SetParameter reports the key as handled, so the new level has to be informed here.
  InformParameter(PARAMETER_BRIGHTNESS_LEVEL);
}

void cIPCtlrManager::SetIdentify(bool on) {
  // Starting again while it runs restarts the time and the blink.
  if (on) {
    mIdentify = true;
    mIdentifyCounter = 0;
    mIdentifyPhase = 0;
    if (mManagerType == IPCTLR_KP1 && !mScreens.empty() && !mControllers.empty()) {
      const cIPCtlrContinuousControllerSetting& first = GetControllerSetting(mCurrentLayer, 0);
      // The unit's name is shown only where the first controller has neither a function nor a text
      // that it would replace.
      if (first.mFunction == 0 && first.mDisplayText[0] == '\0') mScreens[0]->SetMidAreaText2(GetUnitName());
    }
    return;
  }
  mIdentify = false;
  mIdentifyCounter = 0;
  mIdentifyPhase = 0;
  // Draws the first controller's screen again, replacing the unit name.
  if (mManagerType == IPCTLR_KP1 && !mSettingManagers.empty()) mSettingManagers[0]->RefreshLCDScreen();
  // The blink may have stopped in either phase, so normal brightness is set explicitly.
  SetNormalBrightness();
}

void cIPCtlrManager::EndIdentify() {
  // SetIdentify does not inform, because a network write is informed through SetParameter's
  // result; an end by the tick has to do it itself.
  SetIdentify(false);
  InformParameter(PARAMETER_IDENTIFY);
}

void cIPCtlrManager::ActionTick() {
  cIPCtlrManagerBase::ActionTick();
  if (mIdentify) {
    // Ends after IDENTIFY_TICKS or as soon as the controller is no longer connected.
    if (mIdentifyCounter < IDENTIFY_TICKS && GetIPConnectionState() == IP_CONNECTED) {
      ++mIdentifyCounter;
      // Phase 0 is the bright one and comes first. If IDENTIFY_BLINK_TICKS were 5, tick 5 would be
      // bright, 10 dimmed and 15 bright again.
      if (mIdentifyCounter % IDENTIFY_BLINK_TICKS == 0) {
        SetBrightnessValue(mIdentifyPhase == 0 ? IDENTIFY_BRIGHT : DIMMED_BRIGHTNESS);
        mIdentifyPhase ^= 1;
      }
    } else {
      EndIdentify();
    }
    // The dimming count stands still during identify, so the two do not fight over the brightness.
    return;
  }
  if (!*mAutomaticDimming) return;
  // The counter stops at the limit and so cannot overflow, and mDimmed makes the dimming a single
  // step.
  if (mDimmingCounter >= DIMMING_TICKS) {
    if (!mDimmed) DimDisplays();
  } else {
    ++mDimmingCounter;
    // Dimmed with the counter below the limit means that an input has cleared it since, so the
    // displays come back on this tick.
    if (mDimmed) SetNormalBrightness();
  }
}
