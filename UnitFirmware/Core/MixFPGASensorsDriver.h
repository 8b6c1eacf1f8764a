#pragma once
// Temperature and supply sensors of an FPGA's system monitor, read over SPI: every 250th
// tick all twelve are read, converted and optionally printed; the core temperature is
// kept for others.
#include <string>

#include "DSP/HardwareDriverBases.h"

class cMixFPGASensorsDriver {
public:
  enum eSensorType : ULONG { SENSOR_VOLTAGE = 0, SENSOR_TEMPERATURE = 1 };
  // 0 and 3: every sensor; 1: temperatures; 2 and 4: kept sensors with the device name.
  // Only 4 prints its lines (diagnostic trace).
  enum ePrintControl : ULONG { PRINT_ALL = 0, PRINT_TEMPERATURES, PRINT_KEPT, PRINT_ALL_2, PRINT_KEPT_TRACED };
  struct sSensor {
    UBYTE mRegister;
    eSensorType mType;
    char mName[64];
    bool mKeep;
  };
  static const int NUMBER_OF_SENSORS = 12;
  static const sSensor SensorList[NUMBER_OF_SENSORS];
  static const UWORD READ_INTERVAL = 250;
  static const UWORD SPI_CLOCK_KHZ = 1000;

  static float ConvertRawSensorValue(float raw, eSensorType type);

  cMixFPGASensorsDriver(cSPIMasterBase* spi, eSPIChipSelect chipSelect, UBYTE deviceAddress, std::string name,
                        ePrintControl printControl, bool earlyValue, bool prefix1Used, UBYTE prefix1,
                        bool prefix2Used, UBYTE prefix2);
  virtual ~cMixFPGASensorsDriver() {}

  void TickEvent();
  void SetSensorAddress(int index);
  // The converted value of the sensor.
  float ReadSensorValue(int index);

  bool mLastValueValid;
  float mLastValue;

private:
  cSPIMasterBase::sSPIConfig Config(bool writeOnly) const;
  int Prefixes(UBYTE* frame) const;
  std::string Line(const sSensor& sensor, float value) const;

  cSPIMasterBase* mSPIMaster;
  eSPIChipSelect mChipSelect;
  UBYTE mDeviceAddress;
  std::string mName;
  ePrintControl mPrintControl;
  bool mEarlyValue;
  bool mPrefix1Used;
  UBYTE mPrefix1;
  bool mPrefix2Used;
  UBYTE mPrefix2;
  UWORD mTickCount;
};
