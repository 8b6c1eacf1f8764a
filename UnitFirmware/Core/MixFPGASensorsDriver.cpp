/*
 * Reads an FPGA's temperature and voltage sensors over SPI and converts them to degrees Celsius
 * and volts. Each reading takes two transactions: the first selects the register, the second
 * fetches its value. The result may become a text line, and a sensor marked as kept also updates
 * the public last value, which means nothing until its valid flag is set.
 */
#include "MixFPGASensorsDriver.h"

#include <cstdio>

#include "Trace.h"

const cMixFPGASensorsDriver::sSensor cMixFPGASensorsDriver::SensorList[NUMBER_OF_SENSORS] = {
    {0x00, SENSOR_TEMPERATURE, "Core Temperature (C)", true},
    {0x20, SENSOR_TEMPERATURE, "Core Temp Max (C)", false},
    {0x24, SENSOR_TEMPERATURE, "Core Temp Min (C)", false},
    {0x01, SENSOR_VOLTAGE, "Core Voltage (V)", false},
    {0x21, SENSOR_VOLTAGE, "Core Voltage Max (V)", false},
    {0x25, SENSOR_VOLTAGE, "Core Voltage Min (V)", false},
    {0x02, SENSOR_VOLTAGE, "VCCAux (V)", false},
    {0x22, SENSOR_VOLTAGE, "VCCAux Max (V)", false},
    {0x26, SENSOR_VOLTAGE, "VCCAux Min (V)", false},
    {0x0F, SENSOR_VOLTAGE, "VCCO_DDR (V)", false},
    {0x2A, SENSOR_VOLTAGE, "VCCO_DDR Max (V)", false},
    {0x2E, SENSOR_VOLTAGE, "VCCO_DDR Min (V)", false},
};

// Expects the 12-bit reading. Voltage spans 3 V over 4096 steps, so 2048 gives 1.5 V; temperature
// is scaled to kelvin and then shifted, so 2423 gives about 24.98 C.
float cMixFPGASensorsDriver::ConvertRawSensorValue(float raw, eSensorType type) {
  switch (type) {
    case SENSOR_VOLTAGE:
      return raw * 0.000732421875f;
    case SENSOR_TEMPERATURE:
      return raw * 0.12304077f - 273.15f;
  }
  return 0.0f;
}

cMixFPGASensorsDriver::cMixFPGASensorsDriver(cSPIMasterBase* spi, eSPIChipSelect chipSelect, UBYTE deviceAddress,
                                             std::string name, ePrintControl printControl, bool earlyValue,
                                             bool prefix1Used, UBYTE prefix1, bool prefix2Used, UBYTE prefix2)
    : mLastValueValid(false),
      mLastValue(0.0f),
      mSPIMaster(spi),
      mChipSelect(chipSelect),
      mDeviceAddress(deviceAddress),
      mName(std::move(name)),
      mPrintControl(printControl),
      mEarlyValue(earlyValue),
      mPrefix1Used(prefix1Used),
      mPrefix1(prefix1),
      mPrefix2Used(prefix2Used),
      mPrefix2(prefix2),
      mTickCount(0) {}

void cMixFPGASensorsDriver::TickEvent() {
  if (++mTickCount < READ_INTERVAL) return;
  mTickCount = 0;
  // The order matters: the read frame names no register, and the index passed to ReadSensorValue
  // only picks the conversion and label. Without the address step, another sensor's data would be
  // converted.
  for (int i = 0; i < NUMBER_OF_SENSORS; ++i) {
    SetSensorAddress(i);
    ReadSensorValue(i);
  }
}

cSPIMasterBase::sSPIConfig cMixFPGASensorsDriver::Config(bool writeOnly) const {
  return {false, false, SPI_CLOCK_KHZ, false, writeOnly, false, mChipSelect};
}

int cMixFPGASensorsDriver::Prefixes(UBYTE* frame) const {
  int n = 0;
  if (mPrefix1Used) frame[n++] = mPrefix1;
  if (mPrefix2Used) frame[n++] = mPrefix2;
  return n;
}

void cMixFPGASensorsDriver::SetSensorAddress(int index) {
  if (index < 0 || index >= NUMBER_OF_SENSORS || !mSPIMaster) return;
  UBYTE frame[8] = {};
  int n = Prefixes(frame);
  // With both prefixes this makes 7 bytes, within the frame of 8.
  const UBYTE command[] = {UBYTE(mDeviceAddress | 1), 0, 0, 2, SensorList[index].mRegister};
  for (UBYTE b : command) frame[n++] = b;
  cSPIMasterBase::sSPIConfig config = Config(true);
  mSPIMaster->SPITransaction(config, frame, ULONG(n));
}

float cMixFPGASensorsDriver::ReadSensorValue(int index) {
  if (index < 0 || index >= NUMBER_OF_SENSORS || !mSPIMaster) return 0.0f;
  UBYTE frame[16] = {};
  const int prefixes = Prefixes(frame);
  int n = prefixes;
  const UBYTE command[] = {UBYTE(mDeviceAddress | 4), 0, 0, 2};
  for (UBYTE b : command) frame[n++] = b;
  // Seven zero bytes keep the clock running while the reply arrives in the same buffer; with both
  // prefixes the frame is 13 bytes long.
  n += 7;
  cSPIMasterBase::sSPIConfig config = Config(false);
  mSPIMaster->SPITransaction(config, frame, ULONG(n));

  // Normally the value is in the last two bytes, 9 and 10 without prefixes; with the early setting
  // it is four bytes sooner, at 5 and 6.
  const int p = 9 + prefixes - (mEarlyValue ? 4 : 0);
  // The 12 bits are left-aligned, high byte first: 0x97 0x70 becomes 0x977, which is 2423.
  const unsigned raw = ((unsigned(frame[p]) << 8) | frame[p + 1]) >> 4;
  const sSensor& sensor = SensorList[index];
  const float value = ConvertRawSensorValue(float(raw), sensor.mType);
  const std::string line = Line(sensor, value);
  if (mPrintControl == PRINT_KEPT_TRACED && !line.empty()) DIAG_TRACE("%s", line.c_str());
  // Only the core temperature row is marked as kept; a second one would overwrite the same last
  // value.
  if (sensor.mKeep) {
    mLastValue = value;
    mLastValueValid = true;
  }
  return value;
}

// An empty string means the mode leaves this sensor out. Precision counts significant digits, so
// 24.978 prints as 24.98 with %.4g and as 25 with %.3g. A long device name is cut to fit the
// buffer.
std::string cMixFPGASensorsDriver::Line(const sSensor& sensor, float value) const {
  char text[160];
  switch (mPrintControl) {
    case PRINT_ALL:
    case PRINT_ALL_2:
      std::snprintf(text, sizeof(text), "\t%s %.4g", sensor.mName, double(value));
      return text;
    case PRINT_TEMPERATURES:
      if (sensor.mType != SENSOR_TEMPERATURE) return std::string();
      std::snprintf(text, sizeof(text), "\t%s %.3g", sensor.mName, double(value));
      return text;
    case PRINT_KEPT:
    case PRINT_KEPT_TRACED:
      if (!sensor.mKeep) return std::string();
      std::snprintf(text, sizeof(text), "%s %s %.3g", mName.c_str(), sensor.mName, double(value));
      return text;
  }
  return std::string();
}
