#pragma once
// Temperatures of the 32/16-channel unit: its own FPGA (page at 0x80C00000, current at
// 0x000, maximum at 0x100) every 100 ticks, and the echo-canceller card's two FPGAs
// through the card driver; one over-temperature warning ever.
// "PWM Control" drives both fans from the hottest temperature every 200 ticks.
//   4096 fan 1 speed, 4097 fan 2 speed: UWORD, the speed in the high byte
#include <atomic>

#include "ParameterObject.h"

class cAEC16ModuleDriver;
class cLinuxMemoryMapper;
class cZynqClockControl;

class cZynqStatusMonitor {
public:
  static const ULONG REGISTERS = 0x80C00000;
  static const ULONG CURRENT = 0x000;
  static const ULONG MAXIMUM = 0x100;
  static const UWORD POLL_TICKS = 100;
  static constexpr double WARNING_TEMPERATURE = 90.0;

  // Degrees Celsius of a register word (raw value in bits 4-15).
  static double ConvertTemperature(ULONG word);

  explicit cZynqStatusMonitor(cLinuxMemoryMapper& mapper);
  virtual ~cZynqStatusMonitor();
  cZynqStatusMonitor(const cZynqStatusMonitor&) = delete;
  cZynqStatusMonitor& operator=(const cZynqStatusMonitor&) = delete;

  // Action tick thread.
  void TickEvent();
  void SetExpansionCard(cAEC16ModuleDriver* card) { mExpansionCard = card; }

  // Read from the syscall thread as well.
  std::atomic<double> mMainTemperature;
  std::atomic<double> mMainMaxTemperature;
  std::atomic<double> mExpanderTemperature1;
  std::atomic<double> mExpanderTemperature2;

private:
  cAEC16ModuleDriver* mExpansionCard;
  cLinuxMemoryMapper& mMemoryMapper;
  volatile void* mRegisters;
  ULONG mSize;
  UWORD mTickCount;
  bool mWarningGiven;
};

class cPWMControl : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "PWM Control"
  enum : VX_NET_DATA_SCALE { M_FAN_1 = 4096, M_FAN_2 = 4097, NUMBER_OF_PARAMETERS = 2 };
  static constexpr UWORD LOOP_TICKS = 200;
  static constexpr double SET_POINT = 75.0;
  static constexpr UBYTE START_SPEED = 205;
  static constexpr UBYTE LOWEST_SPEED = 40;

  cPWMControl(cZynqClockControl* clockControl, cZynqStatusMonitor* statusMonitor);

  void ActionTick() override;
  // One run of the loop: both fans set and published.
  void PIDFanControl();
  void InformNewFanSpeeds();
  UBYTE GetLastSpeed() const { return mLastSpeed; }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  cZynqClockControl* mClockControl;
  cZynqStatusMonitor* mStatusMonitor;
  bool mPIDEnabled;
  UWORD mTickCount;
  double mIntegral;
  double mPreviousError;
  UBYTE mLastSpeed;
};
