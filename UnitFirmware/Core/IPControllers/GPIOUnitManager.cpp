/*
 * Runs one GPIO slot as a thin layer over a soft key bank: the bank takes the key and LED
 * parameters, the base class the unit name and the network settings. A change at a box input
 * arrives over a link as an input state, and SetParameter hands it to the bank. Output states
 * travel the other way, from this object to the box's LEDs, over the links that CreateAssignments
 * queues.
 */
#include "GPIOUnitManager.h"

#include <cstdio>
#include <string>

#include "RegistryRouter.h"
#include "SystemBuilder.h"

namespace {
typedef cGPIOUnitManager G;
typedef tSoftKeyBank<G::IO> tKeys;

const UWORD START_SENTINEL = 0xAA43;
const UWORD END_SENTINEL = 0x13CC;

// The third field of the braced rows is the bank kind that SetParameter and GetParameter test. A
// row with a kind outside the bank's set would go to the base class instead.
const sParameterRow GPIO_ROWS[] = {
    ParameterRow(cIPCtlrManagerBase::PARAMETER_UNIT_NAME, 1, PARAMETER_TEXT, PARAMETER_SETTABLE),
    ParameterRow(cIPCtlrManagerBase::PARAMETER_NETWORK_SETTINGS, sIPCtlrNetworkSettings::WIRE_SIZE, PARAMETER_BYTES,
                 PARAMETER_SETTABLE),
    {G::PARAMETER_INPUT_STATES, G::IO, tKeys::KIND_INPUT_STATE, 0, 0, 0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
    {G::PARAMETER_OUTPUT_STATES, G::IO, tKeys::KIND_OUTPUT_STATE, 0, 0, 0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
    {G::PARAMETER_PRESS_SETTINGS, G::IO, tKeys::KIND_PRESS, 0, 0, 0, 1, PARAMETER_BYTES, PARAMETER_SETTABLE},
    {G::PARAMETER_RELEASE_SETTINGS, G::IO, tKeys::KIND_RELEASE, 0, 0, 0, 1, PARAMETER_BYTES, PARAMETER_SETTABLE},
    {G::PARAMETER_OUTPUT_SETTINGS, G::IO, tKeys::KIND_OUTPUT_SETTING, 0, 0, 0, 1, PARAMETER_BYTES, PARAMETER_SETTABLE},
    {G::PARAMETER_STATIC_ON, G::IO, tKeys::KIND_STATIC_ON, 0, 0, 0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
};
const cParameterTable GPIO_TABLE(GPIO_ROWS);

// Filled by position, so the order must follow the members of sMethods. Input states have no entry
// here, as they come in from the box.
const tKeys::sMethods METHODS = {G::PARAMETER_OUTPUT_STATES, G::PARAMETER_PRESS_SETTINGS,
                                 G::PARAMETER_RELEASE_SETTINGS, G::PARAMETER_OUTPUT_SETTINGS, G::PARAMETER_STATIC_ON};

// "GPIO - 1" for the first slot.
std::string Label(UBYTE index) {
  // Sized for the largest index: 255 gives "GPIO - 256", ten characters plus the terminator.
  char label[11];
  std::snprintf(label, sizeof(label), "%s %d", "GPIO -", int(index) + 1);
  return label;
}
}  // namespace

cGPIOUnitManager::cGPIOUnitManager(cIPCtlrHolderEvents* holder, const char* name, eIPControllerManagerType type,
                                   UBYTE index, cNonVolatileStorageManager& storage,
                                   VX_NET_DATA_SCALE numberOfParameters, cMixerConfigurationBase& configuration,
                                   UWORD countdown)
    : cIPCtlrManagerBase(holder, name, type, index, storage, numberOfParameters, configuration, countdown, GPIO_TABLE),
      mKeys(*this, Label(index).c_str(), METHODS, configuration) {
  // Load comes first so that the soft controls are created from the restored settings, not from
  // the bank's initial ones.
  mKeys.Load(storage, START_SENTINEL, END_SENTINEL);
  mKeys.CreateSoftControls();
}

// --- Links to the box

void cGPIOUnitManager::Link(const char* sourcePath, VX_NET_DATA_SCALE sourceMethod, const char* destinationPath,
                            VX_NET_DATA_SCALE destinationMethod) {
  QueueParameterLink(sourcePath, sourceMethod, destinationPath, destinationMethod, true, false, false, false,
                     LinkFailedHandler());
}

// Numbers in box object names start at 1, parameter offsets at 0. For n = 3, switch 3 drives
// PARAMETER_INPUT_STATES + 2, and PARAMETER_OUTPUT_STATES + 2 drives LED 3.
void cGPIOUnitManager::CreateAssignments() {
  // The box's switch and LED objects carry their state in their first parameter.
  auto box = [this](const char* format, int n) {
    char name[MAX_OBJECT_PATH_LENGTH + 1];
    std::snprintf(name, sizeof(name), format, n);
    char path[MAX_OBJECT_PATH_LENGTH + 1];
    std::snprintf(path, sizeof(path), "%s/%s", GetTargetHostName(), name);
    return std::string(path);
  };
  for (int n = 1; n <= IO; ++n) {
    const VX_NET_DATA_SCALE i = VX_NET_DATA_SCALE(n - 1);
    // Both paths are held in named strings because Link takes bare pointers into them.
    const std::string key = box(nObjectNames::IP_CONTROLLER_SOFT_SWITCH, n);
    const std::string led = box(nObjectNames::IP_CONTROLLER_SOFT_LED, n);
    Link(key.c_str(), PARAMETER_BASE, GetName(), PARAMETER_INPUT_STATES + i);
    Link(GetName(), PARAMETER_OUTPUT_STATES + i, led.c_str(), PARAMETER_BASE);
  }
}

// --- Messages

cParameterObject::eSetResult cGPIOUnitManager::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                            cVIDurMessage& message, eParameterOrigin origin) {
  // The kind selects what to set, and mFirst, the offset inside the row, selects the input or
  // output. The origin is not passed on, so the bank treats local and remote changes alike.
  if (!tKeys::IsBankKind(parameter.Kind())) return cIPCtlrManagerBase::SetParameter(parameter, value, message, origin);
  return mKeys.SetParameter(parameter.Kind(), UBYTE(parameter.mFirst), value, message);
}

bool cGPIOUnitManager::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  if (!tKeys::IsBankKind(parameter.Kind())) return cIPCtlrManagerBase::GetParameter(parameter, value);
  return mKeys.GetParameter(parameter.Kind(), UBYTE(parameter.mFirst), value);
}
