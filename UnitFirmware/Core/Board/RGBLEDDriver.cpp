/*
 * Holds the LED colour between the network side, which sets it, and a hardware driver, which
 * fetches it when it is ready. cRGBLEDNetObject merges each parameter into its three components
 * and passes the whole colour to SetRGBLED, which stores it and marks it changed.
 * TakeChangedColour copies the colour and clears the mark under the same mutex, so the taker never
 * gets a mix of two colours. Sets that arrive between two takes overwrite one another, and only
 * the last is taken.
 */
#include "RGBLEDDriver.h"

#include "Syscall.h"

const char* const cRGBLEDNetObject::OBJECT_NAME = "Front Panel RGB LED";

namespace {
const sParameterRow RGB_LED_PARAMETERS[] = {
    ParameterRow(cRGBLEDNetObject::M_RED, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(cRGBLEDNetObject::M_GREEN, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(cRGBLEDNetObject::M_BLUE, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(cRGBLEDNetObject::M_COLOUR, 3, PARAMETER_BYTES, PARAMETER_SETTABLE),
};
const cParameterTable RGB_LED_TABLE(RGB_LED_PARAMETERS);
}  // namespace

cRGBLEDNetObject::cRGBLEDNetObject(cRGBLEDDriver* driver)
    : cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, RGB_LED_TABLE), mDriver(driver), mRed(0), mGreen(0), mBlue(0) {
  // The driver is still its base here: only the colour is stored.
  mDriver->SetRGBLED(0, 0, 0);
}

cParameterObject::eSetResult cRGBLEDNetObject::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                            cVIDurMessage&, eParameterOrigin) {
  switch (parameter.Kind()) {
    case M_RED:
      // The high byte is dropped: 0x01FF sets red to 0xFF.
      mRed = UBYTE(value.Word() & 0xFF);
      break;
    case M_GREEN:
      mGreen = UBYTE(value.Word() & 0xFF);
      break;
    case M_BLUE:
      mBlue = UBYTE(value.Word() & 0xFF);
      break;
    default:
      mRed = value.Bytes()[0];
      mGreen = value.Bytes()[1];
      mBlue = value.Bytes()[2];
      break;
  }
  // A single component goes out with the other two as last set: after 10, 20, 30, a green of 50
  // gives 10, 50, 30.
  mDriver->SetRGBLED(mRed, mGreen, mBlue);
  return PARAMETER_INFORM;
}

bool cRGBLEDNetObject::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case M_RED:
      nParameterValue::SetUWORD(value, mRed);
      return true;
    case M_GREEN:
      nParameterValue::SetUWORD(value, mGreen);
      return true;
    case M_BLUE:
      nParameterValue::SetUWORD(value, mBlue);
      return true;
    default:
      return false;
  }
}

cRGBLEDDriver::cRGBLEDDriver() : mChanged(false), mRed(0), mGreen(0), mBlue(0) {
  cSyscallLocker lock;
  // The network object's constructor sets black, so the change mark is already up and the first
  // take returns 0, 0, 0 unless another colour was set before it.
  mNetObject.reset(new cRGBLEDNetObject(this));
}

cRGBLEDDriver::~cRGBLEDDriver() = default;

void cRGBLEDDriver::SetRGBLED(UBYTE red, UBYTE green, UBYTE blue) {
  std::lock_guard<std::mutex> lock(mLock);
  mRed = red;
  mGreen = green;
  mBlue = blue;
  mChanged = true;
}

ULONG cRGBLEDDriver::GetColour() const {
  std::lock_guard<std::mutex> lock(mLock);
  // Components 0x12, 0x34 and 0x56 give 0x123456.
  return ULONG(mRed) << 16 | ULONG(mGreen) << 8 | mBlue;
}

bool cRGBLEDDriver::IsColourChanged() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mChanged;
}

bool cRGBLEDDriver::TakeChangedColour(UBYTE& red, UBYTE& green, UBYTE& blue) {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mChanged) return false;
  mChanged = false;
  red = mRed;
  green = mGreen;
  blue = mBlue;
  return true;
}
