#pragma once
// The unit's own two contact inputs and two outputs: "GPI 01"/"GPI 02" switch objects on
// the tick scan, "GPO 01"/"GPO 02" LED objects and "GPIO Manager", which turns them into
// configurable keys and LEDs. A family's driver supplies the line access; the base keeps
// the lines as bits (inputs active low).
#include <atomic>
#include <memory>

#include "DSP/HardwareDriverBases.h"
#include "NetObject.h"
#include "SwitchObject.h"

class cGPIOManager;
class cGPIODriver;
class cMixerConfigurationBase;
class cNonVolatileStorageManager;

// One input as a switch: its state (1 = closed) on every tick.
class cGPIOSwitchDriver : public cSwitchBaseDriver {
public:
  cGPIOSwitchDriver(const char* name, cGPIODriver& driver, UBYTE index);
  UBYTE ReadSwitch() override;
  void WriteSwitch(UBYTE value) override { mValue = value; }

private:
  cGPIODriver& mDriver;
  UBYTE mIndex;
  UBYTE mValue = 0;
};

// One output as an LED: on for any value but 0.
class cGPODriver : public cLEDBaseDriver {
public:
  cGPODriver(const char* name, cGPIODriver& driver, UBYTE index);
  void WriteLed(UBYTE value) override;

private:
  cGPIODriver& mDriver;
  UBYTE mIndex;
};

class cGPIODriver {
public:
  static constexpr UBYTE NUMBER_OF_INPUTS = 2;
  static constexpr UBYTE NUMBER_OF_OUTPUTS = 2;

  cGPIODriver();
  virtual ~cGPIODriver();
  cGPIODriver(const cGPIODriver&) = delete;
  cGPIODriver& operator=(const cGPIODriver&) = delete;

  virtual void TickEvent() {}
  // True when input index is closed: its bit is clear.
  virtual bool GetSwitchState(UBYTE index);
  virtual void SetGPOState(UBYTE index, bool on);

  // Safes of the inputs (press and release together) and outputs, two each.
  void SetSceneFilters(const bool* inputSafes, const bool* outputSafes);
  void NewMixerConfiguration();

  UBYTE GetInputBits() const { return mInputBits; }
  UBYTE GetOutputBits() const { return mOutputBits; }
  cGPIOManager* GetManager() const { return mManager.get(); }
  cSwitchObject* GetInputObject(UBYTE index) const {
    return index < NUMBER_OF_INPUTS && mInputs[index] ? mInputs[index]->GetSwitchObject() : nullptr;
  }

protected:
  // "GPI 01", "GPI 02", "GPO 01", "GPO 02", then "GPIO Manager".
  void CreateNetObjects(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration);

  // Exchanged with the board on the tick thread, read and set on the syscall thread.
  std::atomic<UBYTE> mInputBits{0};
  std::atomic<UBYTE> mOutputBits{0};

private:
  tOwned<cGPIOSwitchDriver> mInputs[NUMBER_OF_INPUTS];
  tOwned<cGPODriver> mOutputs[NUMBER_OF_OUTPUTS];
  tOwned<cGPIOManager> mManager;
};

// The unit's lines on the board's GPIO: inputs on lines 8 and 9 (active low), outputs on
// lines 10 and 11.
class cExtGPIODriver : public cGPIODriver {
public:
  cExtGPIODriver(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                 cHWGPIODriverBase& board);
  ~cExtGPIODriver() override;

  bool GetSwitchState(UBYTE index) override;
  void SetGPOState(UBYTE index, bool on) override;

private:
  cHWGPIODriverBase& mBoard;
};
