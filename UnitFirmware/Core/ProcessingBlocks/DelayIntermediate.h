#pragma once
// The delay clients edit: "Delay, Input Channel %02d - Intermediate", "Delay, ZoneChannel
// %02d - Intermediate" or "Delay, XOver %02d Way %02d - Intermediate", a plain copy of the
// amount and bypass, linked both ways to the first delay and one way to the second of a
// stereo pair, all with sync.
//
// A parameter is synced to a new subscriber only once a value of it has arrived, so the
// second delay never takes the construction values for the first one's.
#include "Delay.h"
#include "ProcessingBlock.h"

class cDelayIntermediate : public cBlockIntermediate {
public:
  // second: null for a mono channel.
  cDelayIntermediate(const char* name, const char* first, const char* second);

  UWORD GetAmount() const { return mAmount; }
  bool GetBypass() const { return mBypass; }
  bool IsFilled(VX_NET_DATA_SCALE method) const;

  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  UWORD mAmount = 0;
  bool mBypass = false;
  bool mFilled[2] = {false, false};
};
