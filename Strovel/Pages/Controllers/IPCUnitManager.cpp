/*
 * Mirrors the settings of one controller, GPIO bank or front panel, and can be pointed at another
 * one while it runs. selectedSlotChanged drops the old links, resizes the stores, lays out the
 * local ids and links them to the new unit. Messages then arrive in EntrypointMessage: key, LED
 * and continuous settings are stored at once under the mutex, while the fixed parameters go
 * through queued signals to slots that set the fields. Local edits store first and then send,
 * cells as a message to the object itself and fixed parameters through InformUnit.
 */
#include "IPCUnitManager.h"

#include <QHostAddress>
#include <QMetaType>
#include <QMutexLocker>
#include <array>
#include <cstring>

#include "ControllerLayout.h"
#include "ControllerRows.h"
#include "FrontPanelRows.h"
#include "ObjectNames.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "VIDurMessage.h"

namespace {
using namespace nStrovelControllers;

// Counts per layer for one unit type, where the table's position is the type. Cells of a block are
// numbered layer by layer, so the first row, with 6 layers of 19 switches, has 114 press cells and
// 6 * 12 = 72 continuous ones.
struct sDimensions {
  int mLayers, mVisibleStrips, mSwitches, mLEDs, mContinuous;
};
// Front-panel counts come from the unit (-1 below).
const sDimensions DIMENSIONS[8] = {
    {6, 6, 19, 19, 12}, {6, 8, 23, 23, 8}, {1, 1, 0, 0, 2},    {1, 4, 4, 4, 0},
    {1, 8, 8, 8, 0},    {1, 2, 2, 2, 0},   {1, 10, 10, 10, 0}, {1, -1, -1, -1, 0},
};
// The unit's first ids of press, release, hold press, double press, LED and continuous; 0 for none.
template <class tRows>
constexpr std::array<VX_NET_DATA_SCALE, cIPCUnitManager::BLOCKS> KeyBankBases() {
  // The zeros mark blocks these units lack. SetupDynamicParameterPoints gives such a block no
  // local ids, and CreateAssignments then skips it.
  return {tRows::PARAMETER_PRESS_SETTINGS, tRows::PARAMETER_RELEASE_SETTINGS, 0, 0, tRows::PARAMETER_OUTPUT_SETTINGS,
          0};
}
// Takes the ids from the controller's layout, so they follow its dimensions. The positions have to
// match eBlock, since the result is indexed by block.
constexpr std::array<VX_NET_DATA_SCALE, cIPCUnitManager::BLOCKS> WallBases(const nControllerLayout::sDimensions& d) {
  using namespace nControllerLayout;
  return {FirstMethod(d, BLOCK_PRESS_SETTINGS),
          FirstMethod(d, BLOCK_RELEASE_SETTINGS),
          0,
          0,
          FirstMethod(d, BLOCK_LED_SETTINGS),
          FirstMethod(d, BLOCK_CONTROLLER_SETTINGS)};
}
constexpr std::array<VX_NET_DATA_SCALE, cIPCUnitManager::BLOCKS> UNIT_BASES[8] = {
    WallBases(nControllerLayout::KP6),
    WallBases(nControllerLayout::KP8),
    WallBases(nControllerLayout::KP1),
    WallBases(nControllerLayout::KP4),
    KeyBankBases<sGPIOBoxManagerRows>(),
    KeyBankBases<sGPIOManagerRows>(),
    {sLevelSensingRows::METHOD_PRESS, sLevelSensingRows::METHOD_RELEASE, 0, 0, sLevelSensingRows::METHOD_LED, 0},
    {sFrontPanelRows::M_PRESS_SETTING, sFrontPanelRows::M_RELEASE_SETTING, sFrontPanelRows::M_HOLD_SETTING,
     sFrontPanelRows::M_DOUBLE_PRESS_SETTING, sFrontPanelRows::M_LED_SETTING, 0},
};
// This object's own ids: the blocks a type has follow one another from its first id.
constexpr VX_NET_DATA_SCALE LOCAL_FIRST[8] = {
    cIPCUnitManager::BRIGHTNESS_BUTTON_ID + 1, cIPCUnitManager::BRIGHTNESS_BUTTON_ID + 1,
    cIPCUnitManager::IDENTIFY_ID + 1,          cIPCUnitManager::IDENTIFY_ID + 1,
    cIPCUnitManager::BRIGHTNESS_BUTTON_ID,     cIPCUnitManager::BRIGHTNESS_BUTTON_ID,
    cIPCUnitManager::BRIGHTNESS_BUTTON_ID,     cIPCUnitManager::BRIGHTNESS_BUTTON_ID,
};
// Fixed parameters: local, unit, the highest type that has it.
struct sFixed {
  // Comparing with the highest type works because the types are ordered by what they have: a later
  // type has no fixed parameter that an earlier one lacks.
  VX_NET_DATA_SCALE mLocal, mUnit;
  int mLastType;
};
// Types up to KP_8_TYPE get all six rows, KP_1_TYPE and KP_4_TYPE the first five, and KP_GPIO_TYPE
// only name and network. Types above it get none.
const sFixed FIXED[] = {
    {cIPCUnitManager::NAME_ID, sControllerManagerRows::PARAMETER_UNIT_NAME, KP_GPIO_TYPE},
    {cIPCUnitManager::NETWORK_ID, sControllerManagerRows::PARAMETER_NETWORK_SETTINGS, KP_GPIO_TYPE},
    {cIPCUnitManager::AUTO_DIM_ID, sControllerManagerRows::PARAMETER_AUTOMATIC_DIMMING, KP_4_TYPE},
    {cIPCUnitManager::BRIGHTNESS_ID, sControllerManagerRows::PARAMETER_BRIGHTNESS_LEVEL, KP_4_TYPE},
    {cIPCUnitManager::IDENTIFY_ID, sControllerManagerRows::PARAMETER_IDENTIFY, KP_4_TYPE},
    {cIPCUnitManager::BRIGHTNESS_BUTTON_ID, sControllerManagerRows::PARAMETER_KEY_DISABLED, KP_8_TYPE}};
// These serve as format strings for UnitObjectName, which passes the slot number plus one.
const char* const UNIT_OBJECTS[8] = {nObjectNames::KP6_MANAGER,
                                     nObjectNames::KP8_MANAGER,
                                     nObjectNames::KP1_MANAGER,
                                     nObjectNames::KP4_MANAGER,
                                     nObjectNames::KPGPIO_MANAGER,
                                     nObjectNames::GPIO_MANAGER,
                                     nObjectNames::LEVEL_SENSING_SOFT_SWITCHES,
                                     nObjectNames::UNIT_FRONT_PANEL};

// The value each continuous cell takes on a re-target, standing until the new unit's own setting
// arrives.
cIPCtlrContinuousControllerSetting DefaultContinuous() {
  return cIPCtlrContinuousControllerSetting(0, 0, 0, 0, 0xFFFF, false, 0, false, false, false, "");
}

// Compares field by field so that an unchanged edit can be told apart and not sent. strncmp ends
// at the first zero byte, so leftovers behind the display text do not count as a difference.
bool SameContinuous(const cIPCtlrContinuousControllerSetting& a, const cIPCtlrContinuousControllerSetting& b) {
  return a.mFunction == b.mFunction && a.mChannel == b.mChannel && a.mSecondChannel == b.mSecondChannel &&
         a.mMinimum == b.mMinimum && a.mMaximum == b.mMaximum && a.mMinusInfAtMinimum == b.mMinusInfAtMinimum &&
         a.mSelector == b.mSelector && a.mAudioTaper == b.mAudioTaper &&
         a.mShowValueOnDisplay == b.mShowValueOnDisplay && a.mShiftToMute == b.mShiftToMute &&
         strncmp(a.mDisplayText, b.mDisplayText, cIPCtlrContinuousControllerSetting::TEXT_FIELD) == 0;
}

bool IsPaging(const cSoftControlSetting& setting) { return setting.GetFunction() == cSoftControlSetting::PAGING; }
}  // namespace

cIPCUnitBrightnessDriver::cIPCUnitBrightnessDriver(cIPCUnitManager* manager)
    : cAdaptingCCDriver(manager, 0, 10, false), mManager(manager) {}
// The driver keeps no value of its own; reading and writing both go through the manager, whose
// brightnessValueChanged is connected to the driver's networkValueChanged.
int cIPCUnitBrightnessDriver::networkValue() const { return mManager->BrightnessValue(); }
void cIPCUnitBrightnessDriver::setNetworkValue(int Value) { mManager->SetBrightnessValue(Value); }

cIPCUnitManager::cIPCUnitManager(QObject* parent, const QByteArray& localName, const sUnit& unit,
                                 nStrovelControllers::eControllerType type)
    : cQObjectCppOwned(parent), cNetObject(localName.constData(), NUMBER_OF_PARAMETERS), mUnit(unit), mType(type) {
  // Queued signals below carry these typedefs as arguments, and Qt has to know a type to copy it
  // into an event. The static initialiser registers them once, however many managers are made.
  static const bool registered = [] {
    qRegisterMetaType<UBYTE>("UBYTE");
    qRegisterMetaType<UWORD>("UWORD");
    qRegisterMetaType<ULONG>("ULONG");
    return true;
  }();
  (void)registered;
  for (int i = 0; i < SWITCH_DISPLAYS; ++i) mSwitchDisplays.push_back(new cIPCItemDisplay(this));
  for (int i = 0; i < CC_DISPLAYS; ++i) mCCDisplays.push_back(new cIPCItemDisplay(this));
  // Queued, so that the slots and the signals they raise run on this object's thread, even when
  // EntrypointMessage is called on another.
  const Qt::ConnectionType queued = Qt::QueuedConnection;
  connect(this, &cIPCUnitManager::SwitchSettingChangedInternalSignal, this,
          &cIPCUnitManager::SwitchSettingChangedInternalSlot, queued);
  connect(this, &cIPCUnitManager::CCSettingChangedInternalSignal, this, &cIPCUnitManager::CCSettingChangedInternalSlot,
          queued);
  connect(this, &cIPCUnitManager::UnitNameChangedInternalSignal, this, &cIPCUnitManager::UnitNameChangedInternalSlot,
          queued);
  connect(this, &cIPCUnitManager::NetworkConfigChangedInternalSignal, this,
          &cIPCUnitManager::NetworkConfigChangedInternalSlot, queued);
  connect(this, &cIPCUnitManager::UnitAutoDimChangedInternalSignal, this,
          &cIPCUnitManager::UnitAutoDimChangedInternalSlot, queued);
  connect(this, &cIPCUnitManager::IdentifyingUnitChangedInternalSignal, this,
          &cIPCUnitManager::IdentifyingUnitChangedInternalSlot, queued);
  connect(this, &cIPCUnitManager::BrightnessValueInternalSignal, this, &cIPCUnitManager::BrightnessValueInternalSlot,
          queued);
  connect(this, &cIPCUnitManager::UnitDisableBrightnessButtonChangedInternalSignal, this,
          &cIPCUnitManager::UnitDisableBrightnessButtonChangedInternalSlot, queued);
  // Built before the first re-target, which announces it.
  mBrightnessDriver = new cIPCUnitBrightnessDriver(this);
  connect(this, &cIPCUnitManager::brightnessValueChanged, mBrightnessDriver,
          &cAdaptingCCDriver::networkValueChanged);
  // Comes last because it runs the whole re-target path and emits signals: the connections and the
  // driver have to be in place by then.
  selectedSlotChanged(type, 0);
}

cIPCUnitManager::~cIPCUnitManager() = default;

// Slots count from 0 but the object names from 1, so slot 0 yields the name with 1 in it. A type
// out of range gives an empty name.
QByteArray cIPCUnitManager::UnitObjectName() const {
  if (mType < 0 || mType > FRONT_PANEL_TYPE) return QByteArray();
  return QString::asprintf(UNIT_OBJECTS[mType], int(mSlot) + 1).toLatin1();
}

// Copies the counts of the current type, replacing -1 by the front panel's own number of switches.
// For an unknown type it returns false and leaves the previous counts alone.
bool cIPCUnitManager::InitMemberData() {
  if (mType < 0 || mType > FRONT_PANEL_TYPE) {
    ERR_TRACE("Unknown Manager Type");
    return false;
  }
  const sDimensions& d = DIMENSIONS[mType];
  const int n = mUnit.mFrontPanelSwitches;
  mLayers = d.mLayers;
  mVisibleStrips = d.mVisibleStrips < 0 ? n : d.mVisibleStrips;
  mSwitches = d.mSwitches < 0 ? n : d.mSwitches;
  mLEDs = d.mLEDs < 0 ? n : d.mLEDs;
  mContinuous = d.mContinuous;
  return true;
}

// Hands out this object's ids block after block. For type 0, starting at L, press takes L to L +
// 113, release starts at L + 114, LED at L + 228 and continuous at L + 342, while hold and double
// press get none.
void cIPCUnitManager::SetupDynamicParameterPoints() {
  if (mType < 0 || mType > FRONT_PANEL_TYPE) {
    ERR_TRACE("Unknown Manager Type");
    return;
  }
  // Room for the most a type can have: a front panel's every soft key.
  const sDimensions& d = DIMENSIONS[mType];
  // A front panel reserves ids for the largest number of keys instead of its actual one, so the
  // block bases do not depend on the panel.
  auto most = [](int count) { return count < 0 ? int(sFrontPanelRows::SOFT_KEYS) : count; };
  VX_NET_DATA_SCALE next = LOCAL_FIRST[mType];
  for (int b = 0; b < BLOCKS; ++b) {
    const int perLayer =
        b == PRESS || b == RELEASE ? most(d.mSwitches) : b == CONTINUOUS ? d.mContinuous : most(d.mLEDs);
    const VX_NET_DATA_SCALE cells = VX_NET_DATA_SCALE(d.mLayers * perLayer);
    // A base of 0 stands for a block without ids, and the other methods test for it. Type 2 has no
    // switches or LEDs, so only its continuous block gets a base, the very first id.
    mLocalBase[b] = UNIT_BASES[mType][b] == 0 || cells == 0 ? 0 : next;
    if (mLocalBase[b] != 0) next += cells;
  }
}

// Hold and double press go by the LED count, in step with how selectedSlotChanged sizes their
// stores.
int cIPCUnitManager::PerLayer(eBlock block) const {
  switch (block) {
    case PRESS:
    case RELEASE:
      return mSwitches;
    case HOLD_PRESS:
    case DOUBLE_PRESS:
    case LED:
      return mLEDs;
    case CONTINUOUS:
      return mContinuous;
    default:
      return 0;
  }
}

// Queues the links from the unit to this object, or their removal. Both walk the same ids computed
// from the type, slot, counts and local bases, so removal has to happen while those still describe
// the old unit.
void cIPCUnitManager::CreateAssignments(bool remove) {
  if (mType < 0 || mType > FRONT_PANEL_TYPE) {
    ERR_TRACE("Unknown Manager type");
    return;
  }
  if (!remove) mLinked = true;
  if (gSystemBuilder == nullptr) return;
  sParameterLinkingCommand link;
  link.SetSourcePath(mUnit.mPath ? mUnit.mPath(UnitObjectName()).constData() : UnitObjectName().constData());
  link.SetDestinationPath(GetName());
  link.mSync = true;
  link.mDataGram = false;
  link.mRemove = remove;
  auto queue = [&link](VX_NET_DATA_SCALE unitId, VX_NET_DATA_SCALE localId) {
    link.mSourceParameter = unitId;
    link.mDestinationParameter = localId;
    gSystemBuilder->AddLinkCommandToList(link, true);
  };
  // Only the remote controllers have the fixed parameters; the other types reuse part of that id
  // range for their blocks.
  if (mType <= KP_GPIO_TYPE)
    for (const sFixed& fixed : FIXED)
      if (mType <= fixed.mLastType) queue(fixed.mUnit, fixed.mLocal);
  for (int b = 0; b < BLOCKS; ++b) {
    const VX_NET_DATA_SCALE unitBase = UNIT_BASES[mType][b];
    const int cells = mLayers * PerLayer(eBlock(b));
    // The counts here are the actual ones, so a front panel links only the keys it has and leaves
    // the rest of its reserved ids unlinked.
    if (mLocalBase[b] == 0 || unitBase == 0 || cells == 0) continue;
    for (int i = 0; i < cells; ++i) queue(unitBase + VX_NET_DATA_SCALE(i), mLocalBase[b] + VX_NET_DATA_SCALE(i));
  }
}

// Points the manager at another unit. The order matters: old links go first, then type, counts and
// stores change together, then the ids are laid out, and only then are new links queued, as they
// are built from all of these.
void cIPCUnitManager::selectedSlotChanged(nStrovelControllers::eControllerType TargetManagerType,
                                          UWORD TargetManagerIndex) {
  if (mLinked && mLayers > 0) CreateAssignments(true);
  {
    // The scope ends before the links and signals, so that handlers can call the setting getters,
    // which take the same mutex.
    QMutexLocker lock(&mSettingsMutex);
    for (auto& cells : mSwitchSettings) cells.clear();
    mLEDSettings.clear();
    mContinuousSettings.clear();
    const int previousType = mType;
    mType = TargetManagerType;
    mSlot = TargetManagerIndex;
    // For an unknown type the old type comes back, and its counts were not touched, so the stores
    // sized below still fit it.
    if (!InitMemberData()) mType = previousType;
    // Modes 0 and 1 are sized by switches, 2 and 3 by LEDs. The new cells hold defaults, so
    // nothing of the former unit shows through.
    for (int mode = 0; mode < 4; ++mode)
      mSwitchSettings[mode].assign(size_t(mLayers * (mode < 2 ? mSwitches : mLEDs)), cSoftControlSetting());
    mLEDSettings.assign(size_t(mLayers * mLEDs), cSoftControlSetting());
    mContinuousSettings.assign(size_t(mLayers * mContinuous), DefaultContinuous());
  }
  SetupDynamicParameterPoints();
  CreateAssignments(false);
  emit totalLayersChanged();
  emit numberOfVisibleStripsChanged();
  emit SelectedUnitChanged();
  emit brightnessDriverChanged();
  // Follows the change of mLayers, against which the layer is checked. A new unit starts at layer
  // 0.
  setLayerToConfigure(0);
  emit layerModeInfoChanged();
}

// A layer the unit lacks falls back to 0. The signal goes out even if the layer is the same.
void cIPCUnitManager::setLayerToConfigure(int Layer) {
  if (Layer < 0 || Layer >= mLayers) Layer = 0;
  mLayerBeingConfigured = Layer;
  emit layerBeingConfiguredChanged();
}

// Turns a local id back into block and cell, the reverse of the layout. It tests against the
// actual counts, so a reserved id beyond a front panel's last key matches no block.
bool cIPCUnitManager::BlockOf(VX_NET_DATA_SCALE id, eBlock& block, int& cell) const {
  for (int b = 0; b < BLOCKS; ++b) {
    const int cells = mLayers * PerLayer(eBlock(b));
    if (mLocalBase[b] == 0 || cells == 0) continue;
    if (id >= mLocalBase[b] && id < mLocalBase[b] + VX_NET_DATA_SCALE(cells)) {
      block = eBlock(b);
      cell = int(id - mLocalBase[b]);
      return true;
    }
  }
  return false;
}

// Sorts arriving messages by local id. The fixed ids are tested before the blocks, and an id that
// fits neither goes to the base class. Short messages for fixed ids are traced and dropped before
// a byte is read.
void cIPCUnitManager::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE id = message.mMethod;
  const int length = int(message.GetLength());
  auto shortMessage = [&](int needed) {
    if (length >= needed) return false;
    ERR_TRACE("%s: message %u of %d bytes is short (%d needed), dropped", GetName(), unsigned(id), length, needed);
    return true;
  };
  if (id == NAME_ID) {
    if (shortMessage(1)) return;
    const char* text = reinterpret_cast<const char*>(message.GetDataBuffer());
    // Bounded by the message's length, so a name without a closing zero is read no further than
    // its last byte.
    const int end = int(strnlen(text, size_t(length)));
    emit UnitNameChangedInternalSignal(QString::fromLatin1(text, end).left(NAME_CHARACTERS));
    return;
  }
  if (id == NETWORK_ID) {
    if (shortMessage(NETWORK_BYTES)) return;
    // Flags sit at bytes 0 and 13 with the three four-byte addresses at 1, 5 and 9 between them;
    // updateUnitConfig packs the same offsets, so the two have to change together.
    emit NetworkConfigChangedInternalSignal(message.GetDataBufferUBYTE(0) != 0, message.GetDataBufferULONG(1),
                                            message.GetDataBufferULONG(5), message.GetDataBufferULONG(9),
                                            message.GetDataBufferUBYTE(13) != 0);
    return;
  }
  // BRIGHTNESS_BUTTON_ID is a flag only for the first two types. For the GPIO, level sensing and
  // front panel types it is the first block id, so without the type test their first press setting
  // would be taken for the flag.
  if (id == AUTO_DIM_ID || id == BRIGHTNESS_ID || id == IDENTIFY_ID ||
      (id == BRIGHTNESS_BUTTON_ID && (mType == KP_6_TYPE || mType == KP_8_TYPE))) {
    if (shortMessage(1)) return;
    const UBYTE value = message.GetDataBufferUBYTE(0);
    if (id == AUTO_DIM_ID) emit UnitAutoDimChangedInternalSignal(value != 0);
    if (id == BRIGHTNESS_ID) emit BrightnessValueInternalSignal(value);
    if (id == IDENTIFY_ID) emit IdentifyingUnitChangedInternalSignal(value != 0);
    if (id == BRIGHTNESS_BUTTON_ID) emit UnitDisableBrightnessButtonChangedInternalSignal(value != 0);
    return;
  }
  eBlock block;
  int cell;
  if (!BlockOf(id, block, cell)) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  // With 19 per layer, cell 43 is layer 43 / 19 = 2 and index 43 % 19 = 5. The divisor cannot be
  // zero, as BlockOf skips blocks without cells.
  const int perLayer = PerLayer(block);
  bool stored;
  if (block == LED)
    stored = LEDSettingFromMessage(cell / perLayer, cell % perLayer, message);
  else if (block == CONTINUOUS)
    stored = ContinuousControllerSettingFromMessage(cell / perLayer, cell % perLayer, message);
  else
    stored = SwitchSettingFromMessage(cell / perLayer, cell % perLayer, int(block), message);
  // Only a setting that was accepted is passed on; a refused one ends here.
  if (stored) InformOtherObjects(message);
}

// Unpacks a setting into its cell for one of the four press modes. It returns false if the
// position is outside the stores or the message is refused, and the caller then does not relay it.
bool cIPCUnitManager::SwitchSettingFromMessage(int layer, int index, int mode, const cVIDurMessage& message) {
  if (layer < 0 || layer >= mLayers) {
    ERR_TRACE("LayerIndex %d out of bounds", layer);
    return false;
  }
  if (index < 0 || index >= (mode < 2 ? mSwitches : mLEDs)) {
    ERR_TRACE("SwitchSettingIndex %d out of bounds", index);
    return false;
  }
  {
    QMutexLocker lock(&mSettingsMutex);
    std::vector<cSoftControlSetting>& cells = SwitchCells(mode);
    // The row length has to be the one the mode's store was sized with, switches for modes 0 and 1
    // and LEDs for 2 and 3.
    const size_t at = size_t(layer * (mode < 2 ? mSwitches : mLEDs) + index);
    int offset = 0;
    const char* reason = "";
    if (at >= cells.size() || !cells[at].FromMessage(message, offset, mUnit.mSixtyFourInputs, &reason)) {
      ERR_TRACE("%s: switch setting %u refused (%s), dropped", GetName(), unsigned(message.mMethod), reason);
      return false;
    }
  }
  // Emitted after the mutex is released. The last argument is 0 for a switch setting of whatever
  // mode; LED settings use 2.
  emit SwitchSettingChangedInternalSignal(UBYTE(layer), UWORD(index), 0);
  return true;
}

bool cIPCUnitManager::LEDSettingFromMessage(int layer, int index, const cVIDurMessage& message) {
  if (layer < 0 || layer >= mLayers) {
    ERR_TRACE("LayerIndex %d out of bounds", layer);
    return false;
  }
  if (index < 0 || index >= mLEDs) {
    ERR_TRACE("LEDSettingIndex %d out of bounds", index);
    return false;
  }
  {
    QMutexLocker lock(&mSettingsMutex);
    int offset = 0;
    const char* reason = "";
    // The position is within the store because the checks above use the same counts that
    // selectedSlotChanged sized it with.
    if (!mLEDSettings[size_t(layer * mLEDs + index)].FromMessage(message, offset, mUnit.mSixtyFourInputs, &reason)) {
      ERR_TRACE("%s: LED setting %u refused (%s), dropped", GetName(), unsigned(message.mMethod), reason);
      return false;
    }
  }
  emit SwitchSettingChangedInternalSignal(UBYTE(layer), UWORD(index), 2);
  return true;
}

// Works like the switch and LED versions, but reports through a signal of its own, which has no
// kind argument.
bool cIPCUnitManager::ContinuousControllerSettingFromMessage(int layer, int index, const cVIDurMessage& message) {
  if (layer < 0 || layer >= mLayers) {
    ERR_TRACE("LayerIndex %d out of bounds", layer);
    return false;
  }
  if (index < 0 || index >= mContinuous) {
    ERR_TRACE("ContCtlrSettingIndex %d out of bounds", index);
    return false;
  }
  {
    QMutexLocker lock(&mSettingsMutex);
    int offset = 0;
    const char* reason = "";
    if (!mContinuousSettings[size_t(layer * mContinuous + index)].FromMessage(message, offset, &reason)) {
      ERR_TRACE("%s: continuous setting %u refused (%s), dropped", GetName(), unsigned(message.mMethod), reason);
      return false;
    }
  }
  emit CCSettingChangedInternalSignal(UBYTE(layer), UWORD(index));
  return true;
}

// Addresses the message to this object's own handle, so an edit comes back through
// EntrypointMessage like one from outside and is handed to InformOtherObjects there. A block
// without ids or an unregistered object sends nothing, and the edit stays local.
void cIPCUnitManager::SendToSelf(cVIDurMessage& message, eBlock block, int cell) {
  if (mLocalBase[block] == 0) return;
  cSyscallLocker lock;
  if (!IsRegistered()) return;
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = GetHandle();
  message.mSource = GetHandle();
  message.mMethod = mLocalBase[block] + VX_NET_DATA_SCALE(cell);
  SyscallSendMessage(message);
}

// Stores a switch setting, sends it if it changed and keeps the paging rules. A paging setting
// leaves no release setting beside it and is copied to the LED at the same position.
void cIPCUnitManager::SetSoftSwitchSetting(int layer, int index, int mode, const cSoftControlSetting& setting) {
  if (index < 0 || index >= mSwitches) {
    ERR_TRACE("Soft switch index %d greater than total number of soft switches %d", index, mSwitches);
    return;
  }
  if (layer < 0 || layer >= mLayers) {
    ERR_TRACE("LayerIndex %d out of bounds", layer);
    return;
  }
  if (mode < 0 || mode > 3) return;
  const int cell = layer * mSwitches + index;
  bool equal;
  bool wasGPIOPaging = false;
  {
    QMutexLocker lock(&mSettingsMutex);
    cSoftControlSetting& stored = SwitchCells(mode)[size_t(cell)];
    equal = stored == setting;
    if (!equal) {
      // Has to be read before the cell is overwritten, since the old function is needed further
      // down.
      wasGPIOPaging = IsPaging(stored) && (mType == KP_GPIO_TYPE || mType == INTERNAL_GPIO_TYPE);
      stored = setting;
    }
  }
  // The message is packed and sent outside the mutex, which the handler of the returning message
  // takes again. An unchanged setting is not sent, though the signal below is still raised.
  if (!equal) {
    cVIDurMessage message;
    setting.SetLengthAndPackMessage(message);
    SendToSelf(message, eBlock(mode), cell);
  }
  emit SwitchSettingChangedInternalSignal(UBYTE(layer), UWORD(index), 0);
  if (IsPaging(setting)) {
    SetSoftSwitchSetting(layer, index, RELEASE, cSoftControlSetting());
    SetSoftLEDSetting(layer, index, setting);
  } else if (wasGPIOPaging) {
    // On the two GPIO types, replacing a paging setting by another function also resets the LED,
    // which would otherwise keep the paging setting copied to it.
    SetSoftLEDSetting(layer, index, cSoftControlSetting());
  }
}

// Also called for the paging rules of SetSoftSwitchSetting. An equal setting sends no message, but
// the change signal goes out regardless.
void cIPCUnitManager::SetSoftLEDSetting(int layer, int index, const cSoftControlSetting& setting) {
  if (index < 0 || index >= mLEDs) {
    ERR_TRACE("Soft LED index %d greater than total number of soft switches %d", index, mLEDs);
    return;
  }
  if (layer < 0 || layer >= mLayers) {
    ERR_TRACE("LayerIndex %d out of bounds", layer);
    return;
  }
  const int cell = layer * mLEDs + index;
  bool changed = false;
  {
    QMutexLocker lock(&mSettingsMutex);
    cSoftControlSetting& stored = mLEDSettings[size_t(cell)];
    if (!(stored == setting)) {
      stored = setting;
      changed = true;
    }
  }
  if (changed) {
    cVIDurMessage message;
    setting.SetLengthAndPackMessage(message);
    SendToSelf(message, LED, cell);
  }
  emit SwitchSettingChangedInternalSignal(UBYTE(layer), UWORD(index), 2);
}

void cIPCUnitManager::SetContinuousControllerSetting(int layer, int index,
                                                     const cIPCtlrContinuousControllerSetting& setting) {
  if (index < 0 || index >= mContinuous) {
    ERR_TRACE("ContinuousCtlr index %d greater than total number of ContinuousCtlrs %d", index, mContinuous);
    return;
  }
  if (layer < 0 || layer >= mLayers) {
    ERR_TRACE("LayerIndex %d out of bounds", layer);
    return;
  }
  const int cell = layer * mContinuous + index;
  {
    QMutexLocker lock(&mSettingsMutex);
    cIPCtlrContinuousControllerSetting& stored = mContinuousSettings[size_t(cell)];
    // Unlike the switch and LED setters, an equal setting ends the call here without a signal.
    if (SameContinuous(stored, setting)) return;
    stored = setting;
  }
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  SendToSelf(message, CONTINUOUS, cell);
  emit CCSettingChangedInternalSignal(UBYTE(layer), UWORD(index));
}

// Copies the cell out under the mutex, so the caller holds no reference into a store that a
// re-target may resize. On false the caller's setting is left as it was.
bool cIPCUnitManager::SoftSwitchSetting(int layer, int index, int mode, cSoftControlSetting& setting) const {
  if (layer < 0 || layer >= mLayers || mode < 0 || mode > 3 || index < 0 || index >= (mode < 2 ? mSwitches : mLEDs))
    return false;
  QMutexLocker lock(&mSettingsMutex);
  setting = mSwitchSettings[mode][size_t(layer * (mode < 2 ? mSwitches : mLEDs) + index)];
  return true;
}

bool cIPCUnitManager::SoftLEDSetting(int layer, int index, cSoftControlSetting& setting) const {
  if (layer < 0 || layer >= mLayers || index < 0 || index >= mLEDs) return false;
  QMutexLocker lock(&mSettingsMutex);
  setting = mLEDSettings[size_t(layer * mLEDs + index)];
  return true;
}

bool cIPCUnitManager::ContinuousControllerSetting(int layer, int index,
                                                  cIPCtlrContinuousControllerSetting& setting) const {
  if (layer < 0 || layer >= mLayers || index < 0 || index >= mContinuous) return false;
  QMutexLocker lock(&mSettingsMutex);
  setting = mContinuousSettings[size_t(layer * mContinuous + index)];
  return true;
}

// The displays and setting backends that follow a changed cell come with the editors.
void cIPCUnitManager::SwitchSettingChangedInternalSlot(UBYTE, UWORD, int) {}
void cIPCUnitManager::CCSettingChangedInternalSlot(UBYTE, UWORD) {}

// Name and network settings share one change signal, so its handlers have to read both.
void cIPCUnitManager::UnitNameChangedInternalSlot(QString Name) {
  mAssignedUnitName = Name;
  emit unitConfigChanged();
}

void cIPCUnitManager::NetworkConfigChangedInternalSlot(bool DHCP, ULONG Address, ULONG Mask, ULONG Gateway,
                                                       bool HTTP) {
  mDHCP = DHCP;
  // QHostAddress takes the number in host byte order and gives dotted text. The fields are kept as
  // text because updateUnitConfig compares them with what the user entered.
  mIPAddress = QHostAddress(quint32(Address)).toString();
  mSubnet = QHostAddress(quint32(Mask)).toString();
  mGateway = QHostAddress(quint32(Gateway)).toString();
  mHTTP = HTTP;
  emit unitConfigChanged();
}

void cIPCUnitManager::UnitAutoDimChangedInternalSlot(bool AutoDim) {
  mAutoDim = AutoDim;
  emit unitAutoDimChanged();
}
void cIPCUnitManager::IdentifyingUnitChangedInternalSlot(bool Identifying) {
  mIdentifying = Identifying;
  emit identifyingUnitChanged();
}
void cIPCUnitManager::BrightnessValueInternalSlot(UBYTE Value) {
  // The signal also reaches the brightness driver, which then reads the new value back through
  // BrightnessValue.
  mBrightness = Value;
  emit brightnessValueChanged();
}
void cIPCUnitManager::UnitDisableBrightnessButtonChangedInternalSlot(bool Disable) {
  mDisableBrightnessButton = Disable;
  emit unitDisableBrightnessButtonChanged();
}

// The registration check and the send share one lock scope. While the object is unregistered
// nothing is sent, and the caller's local change still stands.
void cIPCUnitManager::InformUnit(cVIDurMessage& message, VX_NET_DATA_SCALE id) {
  cSyscallLocker lock;
  if (IsRegistered()) InformOwnValue(message, id);
}

void cIPCUnitManager::InformUnitUBYTE(VX_NET_DATA_SCALE id, bool value) {
  cVIDurMessage message;
  message.SetLength(1);
  message.SetDataBufferUBYTE(value ? 1 : 0, 0);
  InformUnit(message, id);
}

void cIPCUnitManager::updateUnitName(QString UnitName) {
  if (UnitName != mAssignedUnitName) {
    mAssignedUnitName = UnitName;
    const QByteArray text = UnitName.left(NAME_CHARACTERS).toLatin1();
    cVIDurMessage message;
    // The extra byte is the closing zero, so a name of 4 characters makes 5 bytes and an empty one
    // a single zero byte.
    message.SetLength(VX_NET_DATA_SCALE(text.size() + 1));
    memcpy(message.GetDataBuffer(), text.constData(), size_t(text.size()));
    message.SetDataBufferUBYTE(0, VX_NET_DATA_SCALE(text.size()));
    InformUnit(message, NAME_ID);
  }
  emit unitConfigChanged();
}

// The five values travel in one message, so a change to one of them sends the others again with
// it. The signal at the end goes out even when nothing changed.
void cIPCUnitManager::updateUnitConfig(bool DHCPEnabled, QString IPAddress, QString Subnet, QString Gateway,
                                       bool HTTPEnabled) {
  if (DHCPEnabled != mDHCP || IPAddress != mIPAddress || Subnet != mSubnet || Gateway != mGateway ||
      HTTPEnabled != mHTTP) {
    mDHCP = DHCPEnabled;
    mIPAddress = IPAddress;
    mSubnet = Subnet;
    mGateway = Gateway;
    mHTTP = HTTPEnabled;
    auto address = [](const QString& text) {
      bool valid = false;
      const quint32 value = QHostAddress(text).toIPv4Address(&valid);
      // Text that is no IPv4 address, an empty field included, is sent as 0, while the field keeps
      // the text as entered.
      return valid ? ULONG(value) : ULONG(0);
    };
    cVIDurMessage message;
    message.SetLength(NETWORK_BYTES);
    message.SetDataBufferUBYTE(DHCPEnabled ? 1 : 0, 0);
    message.SetDataBufferULONG(address(IPAddress), 1);
    message.SetDataBufferULONG(address(Subnet), 5);
    message.SetDataBufferULONG(address(Gateway), 9);
    message.SetDataBufferUBYTE(HTTPEnabled ? 1 : 0, 13);
    InformUnit(message, NETWORK_ID);
  }
  emit unitConfigChanged();
}

// A re-target replaces this with the count of the new type.
void cIPCUnitManager::setNumberOfVisibleStrips(int strips) {
  if (strips == mVisibleStrips) return;
  mVisibleStrips = strips;
  emit numberOfVisibleStripsChanged();
}

// The field and its signal come before the message, so the display does not wait for the network.
// The identify and brightness button setters follow the same order.
void cIPCUnitManager::setAssignedUnitAutoDim(bool autoDim) {
  mAutoDim = autoDim;
  emit unitAutoDimChanged();
  InformUnitUBYTE(AUTO_DIM_ID, autoDim);
}

void cIPCUnitManager::setIdentifyingUnit(bool identifying) {
  mIdentifying = identifying;
  emit identifyingUnitChanged();
  InformUnitUBYTE(IDENTIFY_ID, identifying);
}

void cIPCUnitManager::setAssignedUnitDisableBrightnessButton(bool disable) {
  mDisableBrightnessButton = disable;
  emit unitDisableBrightnessButtonChanged();
  InformUnitUBYTE(BRIGHTNESS_BUTTON_ID, disable);
}

// Null from KP_GPIO_TYPE upwards, in line with the fixed table, where brightness ends at
// KP_4_TYPE. selectedSlotChanged signals brightnessDriverChanged, so a held pointer is read again
// after a re-target.
cAdaptingCCDriver* cIPCUnitManager::brightnessDriver() const {
  return mType >= KP_6_TYPE && mType <= KP_4_TYPE ? mBrightnessDriver : nullptr;
}

void cIPCUnitManager::SetBrightnessValue(int value) {
  mBrightness = value;
  cVIDurMessage message;
  message.SetLength(1);
  // The parameter is a single byte, so only the low eight bits of the value are sent.
  message.SetDataBufferUBYTE(UBYTE(value), 0);
  InformUnit(message, BRIGHTNESS_ID);
  emit brightnessValueChanged();
}
