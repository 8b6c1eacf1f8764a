#pragma once
// The simulated board: the recording hardware drivers a unit program uses in place of a
// hardware family, for tests only. The unit program creates it once, installs it, and
// hands its drivers to the unit object and audio core:
//
//   cSimulatedBoard* board = new cSimulatedBoard(unitType);
//   board->Install();           // mix-processor map of the simulated board
//   { cSyscallLocker lock; board->CreateNetObjects(); }  // "DSP Simulator"
//   ... every 20 ms on the tick thread: board->TickEvent();
//   ... at shut-down: board->DestroyNetObjects(); delete board;
#include "SimulatedBoardDrivers.h"
#include "SimulatedFDSPDriver.h"
#include "HardwareFailure.h"
#include "UnitType.h"

class cDSPSimulatorReadback;

class cSimulatedBoard {
public:
  explicit cSimulatedBoard(eZMXUnitType unitType, ULONG logCapacity = cSimulatedFDSPDriver::DEFAULT_LOG_CAPACITY);
  ~cSimulatedBoard();
  cSimulatedBoard(const cSimulatedBoard&) = delete;
  cSimulatedBoard& operator=(const cSimulatedBoard&) = delete;

  // Makes cFPGAMixProcManager create the simulated map (one processor for both roles).
  void Install();
  // Creates the read-back object; needs the router.
  void CreateNetObjects();
  void DestroyNetObjects();
  // Tick-thread work of the board (the DSP drain and the link-status driver) for as long
  // as no audio core ticks those drivers itself.
  void TickEvent();

  eZMXUnitType GetUnitType() const { return mUnitType; }
  UBYTE GetNumberOfInputs() const { return mInputs; }
  UBYTE GetNumberOfMixes() const { return mMixes; }
  cSimulatedFDSPDriver* GetFDSPDriver() { return &mDSP; }
  cSimulatedSPIMaster* GetSPIMaster() { return &mSPI; }
  cSimulatedGPIODriver* GetGPIODriver() { return &mGPIO; }
  cSimulatedFPGADelayUnit* GetDelayUnit() { return &mDelayUnit; }
  cSimulatedLinkStatusDriver* GetLinkStatusDriver() { return &mLinkStatus; }
  cSimulatedMeterStore* GetMeterStore() { return &mMeters; }
  cDSPSimulatorReadback* GetReadback() { return mReadback; }

  // Firmware version of the simulated 64-channel board controller.
  static const char* BoardControllerVersion() { return "SIM-1.00"; }
  // Hardware failure the unit object records on this board (none by default).
  void SetHardwareFailure(eHardwareFailure failure) { mHardwareFailure = failure; }
  eHardwareFailure GetHardwareFailure() const { return mHardwareFailure; }

private:
  eZMXUnitType mUnitType;
  UBYTE mInputs;
  UBYTE mMixes;
  cSimulatedFDSPDriver mDSP;
  cSimulatedSPIMaster mSPI;
  cSimulatedGPIODriver mGPIO;
  cSimulatedFPGADelayUnit mDelayUnit;
  cSimulatedLinkStatusDriver mLinkStatus;
  cSimulatedMeterStore mMeters;
  cDSPSimulatorReadback* mReadback;
  eHardwareFailure mHardwareFailure = HW_FAILURE_NONE;
};
