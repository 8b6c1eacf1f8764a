/*
 * Exposes a bank of soft keys as numbered parameters. The table gives each block of methods a
 * kind, and SetParameter and GetParameter hand that kind and the index within the block to the key
 * bank, which holds the settings and the soft controls. Construction loads the stored settings,
 * links the inputs and outputs, and finally creates the controls.
 */
#include "GPIOManager.h"

#include "SystemBuilder.h"

namespace {
typedef cGPIOManager G;
typedef tSoftKeyBank<G::IO> tKeys;

const sParameterRow GPIO_MANAGER_ROWS[] = {
    {G::PARAMETER_INPUT_STATES, G::IO, tKeys::KIND_INPUT_STATE, 0, 0, 0, 1, PARAMETER_BOOL, PARAMETER_SETTABLE},
    {G::PARAMETER_OUTPUT_STATES, G::IO, tKeys::KIND_OUTPUT_STATE, 0, 0, 0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
    {G::PARAMETER_PRESS_SETTINGS, G::IO, tKeys::KIND_PRESS, 0, 0, 0, 1, PARAMETER_BYTES, PARAMETER_SETTABLE},
    {G::PARAMETER_RELEASE_SETTINGS, G::IO, tKeys::KIND_RELEASE, 0, 0, 0, 1, PARAMETER_BYTES, PARAMETER_SETTABLE},
    {G::PARAMETER_OUTPUT_SETTINGS, G::IO, tKeys::KIND_OUTPUT_SETTING, 0, 0, 0, 1, PARAMETER_BYTES, PARAMETER_SETTABLE},
    {G::PARAMETER_STATIC_ON, G::IO, tKeys::KIND_STATIC_ON, 0, 0, 0, 1, PARAMETER_BOOL, PARAMETER_SETTABLE},
};
const cParameterTable GPIO_MANAGER_TABLE(GPIO_MANAGER_ROWS);

// Filled by position, so the order must match the fields of sMethods; the input states have no
// entry here.
const tKeys::sMethods METHODS = {G::PARAMETER_OUTPUT_STATES, G::PARAMETER_PRESS_SETTINGS,
                                 G::PARAMETER_RELEASE_SETTINGS, G::PARAMETER_OUTPUT_SETTINGS, G::PARAMETER_STATIC_ON};
}  // namespace

cGPIOManager::cGPIOManager(const char* name, cNonVolatileStorageManager& storage,
                           cMixerConfigurationBase& configuration)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, GPIO_MANAGER_TABLE),
      mKeys(*this, "GPIO Mgr", METHODS, configuration) {
  // Must come before NewMixerConfiguration below, which creates the soft controls from the
  // settings held in the bank.
  mKeys.Load(storage, START_SENTINEL, END_SENTINEL);
  QueueParameterLink("GPI 01", 4096, GetName(), PARAMETER_INPUT_STATES, true);
  QueueParameterLink("GPI 02", 4096, GetName(), PARAMETER_INPUT_STATES + 1, true);
  // Outputs are linked the other way round from inputs: here the manager's parameter is the source
  // and the GPO the destination.
  QueueParameterLink(GetName(), PARAMETER_OUTPUT_STATES, "GPO 01", 4096, true);
  QueueParameterLink(GetName(), PARAMETER_OUTPUT_STATES + 1, "GPO 02", 4096, true);
  // Until SetSceneFilters is called everything is safe, so a recall that is not forced changes no
  // input or output.
  for (int n = 0; n < IO; ++n) mInputSafes[n] = mOutputSafes[n] = true;
  NewMixerConfiguration();
}

void cGPIOManager::SetSceneFilters(const bool* inputSafes, const bool* outputSafes) {
  for (int n = 0; n < IO; ++n) {
    // A null array leaves that group's safes unchanged, so inputs and outputs can be set
    // separately.
    if (inputSafes) mInputSafes[n] = inputSafes[n];
    if (outputSafes) mOutputSafes[n] = outputSafes[n];
  }
}

cParameterObject::eSetResult cGPIOManager::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                        cVIDurMessage& message, eParameterOrigin) {
  // The origin is not passed on, so it has no effect on how a value is set.
  return mKeys.SetParameter(parameter.Kind(), UBYTE(parameter.mFirst), value, message);
}

bool cGPIOManager::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  return mKeys.GetParameter(parameter.Kind(), UBYTE(parameter.mFirst), value);
}
