/*
 * Fills the base class's list from two fixed tables, once, in the constructor. Inputs come before
 * zones, and that order decides the parameter numbers: the six input points get 4097 to 4102, the
 * eight zone points 4103 to 4110. Inserting a row shifts those after it.
 */
#include "MeteringDescriberVosker.h"

const char* const CustomController::METERING_DESCRIBER_OBJECT_NAME = "Custom Controller Metering Describer";

namespace {
// Offset and values per channel are used as byte counts by the receiving repeater: with 10 and 2,
// the value for channel 2 starts at byte 2 * 10 + 2 = 22.
struct sMeterPoint {
  const char* mName;
  ULONG mParameter;
  UBYTE mValuesPerChannel;
  UBYTE mOffset;
};

const sMeterPoint INPUT_METERS[] = {
    {"postpre/ip", 4097, 10, 0},   {"postpeq/ip", 4097, 10, 2}, {"postcomp/ip", 4097, 10, 4},
    {"postdelay/ip", 4097, 10, 6}, {"comp/ip", 4098, 8, 6},     {"gate/ip", 4098, 8, 4},
};
const sMeterPoint ZONE_METERS[] = {
    {"postpre/zone", 4099, 20, 0},   {"postpeq/zone", 4099, 20, 4},  {"postgeq/zone", 4099, 20, 6},
    {"postcomp/zone", 4099, 20, 8},  {"postfad/zone", 4099, 20, 10}, {"postlim/zone", 4099, 20, 12},
    {"comp/zone", 4099, 20, 16},     {"limiter/zone", 4099, 20, 18},
};

CustomController::sMeterDescription Describe(const sMeterPoint& point, UBYTE channels) {
  CustomController::sMeterDescription d;
  d.mName = point.mName;
  d.mParameter = point.mParameter;
  d.mChannelCount = channels;
  d.mSecondCount = 0;
  d.mFlag = false;
  d.mValuesPerChannel = point.mValuesPerChannel;
  d.mOffset = point.mOffset;
  return d;
}
}  // namespace

// The meter count is of single meters, not descriptions: 8 inputs and 4 zones give 32 + 48 = 80.
cMeteringDescriberVosker::cMeteringDescriberVosker(const char* name, UBYTE inputs, UBYTE zones)
    : cMeteringDescriberBase(name, DESCRIPTIONS, UWORD(8 * zones + 6 * inputs)),
      mNumberOfInputs(inputs),
      mNumberOfZones(zones) {
  SetupMeterDescriptions();
}

void cMeteringDescriberVosker::SetupMeterDescriptions() {
  DescribeInputMeters();
  DescribeZoneMeters();
}

void cMeteringDescriberVosker::DescribeInputMeters() {
  for (const sMeterPoint& point : INPUT_METERS) AddMeterDescription(Describe(point, mNumberOfInputs));
}

void cMeteringDescriberVosker::DescribeZoneMeters() {
  for (const sMeterPoint& point : ZONE_METERS) AddMeterDescription(Describe(point, mNumberOfZones));
}
