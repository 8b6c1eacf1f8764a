#pragma once
// "Zero dB Mic-Pre": fixed values that the channel mapper links to a socket's analogue
// input to give it fixed settings (+20 dB, pad on, phantom power off). A different value
// sent to it is answered with the fixed one, to every subscriber including the sender.
//
//   4096 UWORD 0x9400 (+20 dB)   4097 UBYTE 0 (phantom power)   4098 UBYTE 1 (pad)
//   4099 UWORD 0x8000 (0 dB)     4100 UWORD 0 (off)
#include "NetObject.h"

class cZerodBInput : public cNetObject {
public:
  static const char* const OBJECT_NAME;  // "Zero dB Mic-Pre"
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 5;

  explicit cZerodBInput(const char* name = OBJECT_NAME);

  void EntrypointMessage(cVIDurMessage& message) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  // Width (1 or 2 bytes) and value of a parameter's fixed value; false outside 4096..4100.
  static bool GetFixedValue(VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE& width, UWORD& value);
};
