#pragma once
// The gate clients edit: "Gate Input Channel %02d - Intermediate", a plain copy of the
// gate's seven parameters (the words as received), linked to the gate of a mono input or
// to both gates of a stereo pair. The first gate's changes come back to it (and its
// clients); the second gate only receives.
#include "Gate.h"
#include "ProcessingBlock.h"

class cGateIntermediate : public cBlockIntermediate {
public:
  // second: null for a mono input.
  cGateIntermediate(const char* name, const char* first, const char* second);

  UBYTE GetType() const { return mType; }
  // The parameter's word as received (threshold to release).
  UWORD GetWord(VX_NET_DATA_SCALE method) const;
  bool GetEnable() const { return mEnable; }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  UBYTE mType = 0;
  // Threshold, attack, hold, depth, release, by method from 4097.
  UWORD mWords[5] = {0, 0, 0, 0, 0};
  bool mEnable = false;
};
