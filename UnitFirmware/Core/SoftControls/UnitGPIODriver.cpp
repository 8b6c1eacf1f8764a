/*
 * Connects the contact lines to net objects: the switch driver reads its line through
 * GetSwitchState and the LED driver writes through SetGPOState. Both are virtual, so the same
 * objects work on the base's bit fields or, with cExtGPIODriver, directly on the board.
 * CreateNetObjects makes the line objects and then the manager, and the destructor takes them down
 * in the opposite order.
 */
#include "UnitGPIODriver.h"

#include <cstdio>

#include "GPIOManager.h"
#include "ObjectNames.h"
#include "Trace.h"

namespace {
// Board lines of the unit's inputs and outputs.
const eHWGPIOIdents INPUT_LINES[cGPIODriver::NUMBER_OF_INPUTS] = {eHWGPIOIdents(8), eHWGPIOIdents(9)};
const eHWGPIOIdents OUTPUT_LINES[cGPIODriver::NUMBER_OF_OUTPUTS] = {eHWGPIOIdents(10), eHWGPIOIdents(11)};
}  // namespace

cGPIOSwitchDriver::cGPIOSwitchDriver(const char* name, cGPIODriver& driver, UBYTE index)
    : cSwitchBaseDriver(name, true), mDriver(driver), mIndex(index) {}

UBYTE cGPIOSwitchDriver::ReadSwitch() { return mDriver.GetSwitchState(mIndex) ? 1 : 0; }

cGPODriver::cGPODriver(const char* name, cGPIODriver& driver, UBYTE index)
    : cLEDBaseDriver(name), mDriver(driver), mIndex(index) {}

void cGPODriver::WriteLed(UBYTE value) { mDriver.SetGPOState(mIndex, value != 0); }

cGPIODriver::cGPIODriver() = default;

cGPIODriver::~cGPIODriver() {
  // The manager's links and soft controls point at the line objects: it goes first.
  mManager.reset();
  for (auto& output : mOutputs) output.reset();
  for (auto& input : mInputs) input.reset();
}

// With input bits of binary 10, index 0 is closed and index 1 open. An index of 8 or more reads as
// open.
bool cGPIODriver::GetSwitchState(UBYTE index) { return index < 8 && ((mInputBits >> index) & 1) == 0; }

void cGPIODriver::SetGPOState(UBYTE index, bool on) {
  if (index >= 8) return;
  if (on)
    mOutputBits.fetch_or(UBYTE(1u << index));
  else
    mOutputBits.fetch_and(UBYTE(~(1u << index)));
}

void cGPIODriver::CreateNetObjects(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration) {
  char name[16];
  for (UBYTE n = 0; n < NUMBER_OF_INPUTS; ++n) {
    std::snprintf(name, sizeof(name), "GPI %02d", n + 1);
    mInputs[n] = MakeOwned<cGPIOSwitchDriver>(name, *this, n);
  }
  for (UBYTE n = 0; n < NUMBER_OF_OUTPUTS; ++n) {
    std::snprintf(name, sizeof(name), "GPO %02d", n + 1);
    mOutputs[n] = MakeOwned<cGPODriver>(name, *this, n);
  }
  // Made last, because its links need the line objects above.
  mManager = MakeOwned<cGPIOManager>(nObjectNames::GPIO_MANAGER, storage, configuration);
}

void cGPIODriver::SetSceneFilters(const bool* inputSafes, const bool* outputSafes) {
  // Before CreateNetObjects has run there is no manager, and the call does nothing.
  if (mManager) mManager->SetSceneFilters(inputSafes, outputSafes);
}

void cGPIODriver::NewMixerConfiguration() {
  if (mManager) mManager->NewMixerConfiguration();
}

cExtGPIODriver::cExtGPIODriver(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                               cHWGPIODriverBase& board)
    : mBoard(board) {
  mInputBits = 0;
  mOutputBits = 0;
  // Called from this constructor and not the base's, so mBoard is bound and virtual calls reach
  // this class's line access.
  CreateNetObjects(storage, configuration);
}

cExtGPIODriver::~cExtGPIODriver() = default;

bool cExtGPIODriver::GetSwitchState(UBYTE index) {
  if (index >= NUMBER_OF_INPUTS) {
    ERR_TRACE("Unhandled GPI Id");
    return false;
  }
  // The line is active low, so a low level is returned as closed.
  return !mBoard.GetGPIState(INPUT_LINES[index]);
}

void cExtGPIODriver::SetGPOState(UBYTE index, bool on) {
  if (index >= NUMBER_OF_OUTPUTS) {
    ERR_TRACE("Unhandled GPOId");
    return;
  }
  mBoard.SetGPOState(OUTPUT_LINES[index], on);
}
