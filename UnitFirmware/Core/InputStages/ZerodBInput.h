#pragma once
// "Zero dB Mic-Pre": fixed values that the channel mapper links to a socket's analogue
// input to give it fixed settings (+20 dB, pad on, phantom power off). A different value
// sent to it is answered with the fixed one, to every subscriber including the sender.
//
//   4096 UWORD 0x9400 (+20 dB)   4097 UBYTE 0 (phantom power)   4098 UBYTE 1 (pad)
//   4099 UWORD 0x8000 (0 dB)     4100 UWORD 0 (off)
#include "ParameterObject.h"

class cZerodBInput : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "Zero dB Mic-Pre"
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 5;

  explicit cZerodBInput(const char* name = OBJECT_NAME);

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
};
