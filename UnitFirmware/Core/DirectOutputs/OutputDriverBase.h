#pragma once
// Interface of the output drivers of the option cards and the expansion port.
#include "ChannelMapper/ChannelMapper.h"
#include "Orvix/TerrixNetObject.h"
#include "VIDurTypes.h"

enum eDigitalOutputSampleRate : ULONG;

class cOutputDriverBase {
public:
  virtual ~cOutputDriverBase() {}
  virtual void SetSampleRate(UWORD output, eDigitalOutputSampleRate rate) = 0;
  virtual cDigitalOutput* GetDigitalOutput(UWORD output) const = 0;

  void SetDigitalOutputRecallFilter(UWORD output, bool safe) {
    if (cDigitalOutput* digital = GetDigitalOutput(output)) digital->SetRecallFilter(safe);
  }
};
