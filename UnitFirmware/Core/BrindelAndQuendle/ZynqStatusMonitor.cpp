/*
 * Polls the unit's temperatures and steers the two fans from them. cZynqStatusMonitor converts
 * register words to degrees and publishes them as atomics; cPWMControl reads those, runs its
 * control loop and hands the resulting speed to the clock control. Both count ticks separately, so
 * a loop run uses whatever the latest poll left. Fan speeds are also exposed as two settable
 * parameters.
 */
#include "ZynqStatusMonitor.h"

#include <algorithm>
#include <cmath>

#include "Board/HardwareAccess.h"
#include "LinuxMemoryMapper.h"
#include "Expansion/AEC16ModuleDriver.h"
#include "StandIns/ServiceStandIns.h"
#include "Trace.h"
#include "ZynqClockControl.h"

// --- Temperatures

double cZynqStatusMonitor::ConvertTemperature(ULONG word) {
  // The 12-bit raw value is scaled to kelvin and then shifted to Celsius. Word 0xB000 gives raw
  // 2816, which is 346.48 K or about 73.3 degrees.
  const float raw = float((word >> 4) & 0xFFF);
  return double(raw * 0.12304077f - 273.15f);
}

// The tick count starts one short of POLL_TICKS, so the very first TickEvent takes a reading
// instead of leaving the temperatures at 0 for a whole period.
cZynqStatusMonitor::cZynqStatusMonitor(cLinuxMemoryMapper& mapper)
    : mMainTemperature(0.0),
      mMainMaxTemperature(0.0),
      mExpanderTemperature1(0.0),
      mExpanderTemperature2(0.0),
      mExpansionCard(nullptr),
      mMemoryMapper(mapper),
      mRegisters(nullptr),
      mSize(ULONG(mapper.GetPageSize())),
      mTickCount(POLL_TICKS - 1),
      mWarningGiven(false) {
  mRegisters = mapper.MapMemory(REGISTERS, mSize);
}

cZynqStatusMonitor::~cZynqStatusMonitor() {
  if (mRegisters) mMemoryMapper.UnMapMemory(mRegisters, REGISTERS, mSize);
}

void cZynqStatusMonitor::TickEvent() {
  // Without the register page the card is not polled either, and all temperatures stay at 0.
  if (!mRegisters) return;
  if (++mTickCount < POLL_TICKS) return;
  mTickCount = 0;
  mMainTemperature = ConvertTemperature(HwRead32(HwAt(mRegisters, CURRENT)));
  mMainMaxTemperature = ConvertTemperature(HwRead32(HwAt(mRegisters, MAXIMUM)));
  if (mExpansionCard) {
    mExpanderTemperature1 = mExpansionCard->GetDeviceCoreTemperature(0);
    mExpanderTemperature2 = mExpansionCard->GetDeviceCoreTemperature(1);
  }
  if (mWarningGiven) return;
  // Both card FPGAs count: the second one drives the fans as well.
  if (mMainTemperature > WARNING_TEMPERATURE) {
    NOTIF_TRACE("Over-temperature warning! - Main");
    mWarningGiven = true;
  } else if (mExpanderTemperature1 > WARNING_TEMPERATURE || mExpanderTemperature2 > WARNING_TEMPERATURE) {
    NOTIF_TRACE("Over-temperature warning! - Expander");
    mWarningGiven = true;
  }
}

// --- "PWM Control"

const char* const cPWMControl::OBJECT_NAME = "PWM Control";

namespace {
const sParameterRow PWM_PARAMETERS[] = {
    ParameterRow(cPWMControl::M_FAN_1, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(cPWMControl::M_FAN_2, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
};
const cParameterTable PWM_TABLE(PWM_PARAMETERS);

double ToOneDecimal(double value) { return std::round(value * 10.0) / 10.0; }
}  // namespace

cPWMControl::cPWMControl(cZynqClockControl* clockControl, cZynqStatusMonitor* statusMonitor)
    : cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, PWM_TABLE, true, false),
      mClockControl(clockControl),
      mStatusMonitor(statusMonitor),
      mPIDEnabled(true),
      mTickCount(0),
      mIntegral(0.0),
      mPreviousError(0.0),
      mLastSpeed(START_SPEED) {}

cParameterObject::eSetResult cPWMControl::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                       cVIDurMessage&, eParameterOrigin) {
  // The speed travels in the high byte: 0xCD00 means 205. mLastSpeed is not touched, so the next
  // loop run carries on from its own last speed and replaces the one set here.
  const UBYTE speed = UBYTE(value.Word() >> 8);
  if (parameter.Kind() == M_FAN_1)
    mClockControl->SetFan1Speed(speed);
  else
    mClockControl->SetFan2Speed(speed);
  return PARAMETER_INFORM;
}

bool cPWMControl::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const UBYTE speed = parameter.Kind() == M_FAN_1 ? mClockControl->GetFan1Speed() : mClockControl->GetFan2Speed();
  nParameterValue::SetUWORD(value, UWORD(speed << 8));
  return true;
}

void cPWMControl::ActionTick() {
  if (!mPIDEnabled) return;
  if (++mTickCount < LOOP_TICKS) return;
  mTickCount = 0;
  PIDFanControl();
}

void cPWMControl::PIDFanControl() {
  double t = 0.0;
  if (mStatusMonitor) {
    t = std::max({ToOneDecimal(mStatusMonitor->mMainTemperature), ToOneDecimal(mStatusMonitor->mExpanderTemperature1),
                  ToOneDecimal(mStatusMonitor->mExpanderTemperature2)});
  }
  // The error is positive when the unit is cooler than the set point, which is why the sum of the
  // terms is subtracted from the speed below.
  const double e = SET_POINT - t;
  const double s = e + mIntegral;
  double i;
  // Holding the sum within 100 either way keeps a long hot or cold spell from building up a
  // correction that takes as long to unwind.
  if (s > 100.0) {
    mIntegral = 100.0;
    i = 0.1;
  } else if (s < -100.0) {
    mIntegral = -100.0;
    i = -0.1;
  } else {
    mIntegral = s;
    i = s * 0.001;
  }
  const double p = 0.8 * e;
  const double d = (mPreviousError - e) * 0.001;
  mPreviousError = e;
  // At 80 degrees with last speed 205 and both mIntegral and mPreviousError at -5, p is -4, i is
  // -0.01 and d is 0, so the output is 209.01 and the speed 209.
  const double output = double(mLastSpeed) - (p + i + d);
  UBYTE speed;
  // The limits come before the conversion because a double outside the range of UBYTE has no
  // defined result.
  if (output > 255.0)
    speed = 255;
  else if (output < double(LOWEST_SPEED))
    speed = LOWEST_SPEED;
  else
    speed = UBYTE(output);
  mClockControl->SetFan1Speed(speed);
  mClockControl->SetFan2Speed(speed);
  InformNewFanSpeeds();
  mLastSpeed = speed;
}

void cPWMControl::InformNewFanSpeeds() {
  InformOwnUWORD(M_FAN_1, UWORD(mClockControl->GetFan1Speed() << 8));
  InformOwnUWORD(M_FAN_2, UWORD(mClockControl->GetFan2Speed() << 8));
}
