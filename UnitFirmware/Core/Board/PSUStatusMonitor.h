#pragma once
// "Unit PSU Status Monitor": the states of the unit's two power supplies, published to
// subscribers. The network object is the same for every unit; a driver per hardware
// family supplies the states.
//
// Parameters (one boolean byte each):
//   4096 power supply 1 good    4097 power supply 2 good
#include <atomic>

#include "ParameterObject.h"

class cHWGPIODriverBase;
class cPSUStatusMonitorDriver;

class cPSUStatusMonitor : public cParameterObject {
 public:
  static const char* const OBJECT_NAME;
  enum : VX_NET_DATA_SCALE { M_PSU1 = 4096, M_PSU2 = 4097, NUMBER_OF_PARAMETERS = 2 };
  // Ticks between two comparisons with the driver's states, less one.
  static const UBYTE COUNTDOWN = 25;

  explicit cPSUStatusMonitor(const cPSUStatusMonitorDriver* driver);

  void ActionTick() override;

 protected:
  // A client's state stands until the next comparison puts the driver's back.
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

 private:
  const cPSUStatusMonitorDriver* mDriver;
  bool mPSU1State;
  bool mPSU2State;
  UBYTE mCountdown;
};

// Creates and owns the network object (under the registry lock).
class cPSUStatusMonitorDriver {
 public:
  cPSUStatusMonitorDriver();
  virtual ~cPSUStatusMonitorDriver();
  virtual void TickEvent() {}

  // Written on the tick thread, compared on the syscall thread.
  std::atomic<bool> mPSU1Status;
  std::atomic<bool> mPSU2Status;

 private:
  tOwned<cPSUStatusMonitor> mNetObject;
};

// The 32/16-channel unit: one supply, always reported good.
class cPSUStatusMonitorDriverBrindel : public cPSUStatusMonitorDriver {
 public:
  cPSUStatusMonitorDriverBrindel() { mPSU1Status = true; }
};

// The 64-channel unit: every 25th tick reads the two supplies' GPIO inputs 21 and 22.
class cPSUStatusMonitorDriverVosker : public cPSUStatusMonitorDriver {
 public:
  explicit cPSUStatusMonitorDriverVosker(cHWGPIODriverBase* gpio) : mGPIO(gpio), mPollCount(0) {}
  void TickEvent() override;

 private:
  cHWGPIODriverBase* mGPIO;
  int mPollCount;
};
