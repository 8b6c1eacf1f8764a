#pragma once
// "Custom Controller Metering Describer" of a unit: where each input and zone meter lies
// in the unit's meter data (six points per input, eight per zone).
#include "MeteringDescriberBase.h"

namespace CustomController {
extern const char* const METERING_DESCRIBER_OBJECT_NAME;  // "Custom Controller Metering Describer"
}

class cMeteringDescriberVosker : public CustomController::cMeteringDescriberBase {
public:
  static const UWORD DESCRIPTIONS = 14;

  cMeteringDescriberVosker(const char* name, UBYTE inputs, UBYTE zones);

private:
  void SetupMeterDescriptions();
  void DescribeInputMeters();
  void DescribeZoneMeters();

  UBYTE mNumberOfInputs;
  UBYTE mNumberOfZones;
};
