/*
 * Carries the two supply states from a hardware poll to network subscribers through a pair of
 * atomics. A driver's TickEvent stores what it reads, and the network object's ActionTick later
 * compares that with its own copy and informs subscribers only of a difference. The two sides
 * count ticks separately, so a change can wait for both intervals before it is published.
 */
#include "PSUStatusMonitor.h"

#include "Conversions.h"
#include "DSP/HardwareDriverBases.h"
#include "ObjectNames.h"
#include "Syscall.h"

const char* const cPSUStatusMonitor::OBJECT_NAME = nObjectNames::PSU_STATUS_MONITOR;

namespace {
const sParameterRow PSU_PARAMETERS[] = {
    ParameterRow(cPSUStatusMonitor::M_PSU1, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
    ParameterRow(cPSUStatusMonitor::M_PSU2, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
};
const cParameterTable PSU_TABLE(PSU_PARAMETERS);
}  // namespace

cPSUStatusMonitor::cPSUStatusMonitor(const cPSUStatusMonitorDriver* driver)
    : cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, PSU_TABLE, true, false),
      mDriver(driver),
      mPSU1State(false),
      mPSU2State(false),
      mCountdown(COUNTDOWN) {}

cParameterObject::eSetResult cPSUStatusMonitor::SetParameter(const sParameter& parameter,
                                                             const sParameterValue& value, cVIDurMessage&,
                                                             eParameterOrigin) {
  (parameter.Kind() == M_PSU1 ? mPSU1State : mPSU2State) = UBYTEToBool(value.Byte());
  return PARAMETER_INFORM;
}

bool cPSUStatusMonitor::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  nParameterValue::SetFlag(value, parameter.Kind() == M_PSU1 ? mPSU1State : mPSU2State);
  return true;
}

void cPSUStatusMonitor::ActionTick() {
  // Counting from 25 down to 0 takes 25 calls and the 26th compares, so the first comparison also
  // comes on call 26.
  if (mCountdown != 0) {
    --mCountdown;
    return;
  }
  mCountdown = COUNTDOWN;
  const bool psu1 = mDriver->mPSU1Status.load();
  if (psu1 != mPSU1State) {
    mPSU1State = psu1;
    InformOwnUBYTE(M_PSU1, BoolToUBYTE(mPSU1State));
  }
  const bool psu2 = mDriver->mPSU2Status.load();
  if (psu2 != mPSU2State) {
    mPSU2State = psu2;
    InformOwnUBYTE(M_PSU2, BoolToUBYTE(mPSU2State));
  }
}

cPSUStatusMonitorDriver::cPSUStatusMonitorDriver() : mPSU1Status(false), mPSU2Status(false) {
  cSyscallLocker lock;
  mNetObject.reset(new cPSUStatusMonitor(this));
}

cPSUStatusMonitorDriver::~cPSUStatusMonitorDriver() = default;

void cPSUStatusMonitorDriverVosker::TickEvent() {
  // Without a GPIO driver nothing is counted and both states are left as they are. Otherwise calls
  // 1 to 24 return here and the 25th reads the inputs.
  if (mGPIO == nullptr || ++mPollCount < 25) return;
  mPollCount = 0;
  mPSU1Status = mGPIO->GetGPIState(HW_GPIO_21);
  mPSU2Status = mGPIO->GetGPIState(HW_GPIO_22);
}
