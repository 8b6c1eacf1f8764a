#pragma once
// The allpass clients edit: "AllPass, ZoneChannel %02d - Intermediate" or "AllPass, XOver
// %02d Way %02d - Intermediate", a plain copy of the five parameters, linked both ways to
// the first allpass and one way to the second of a stereo pair, all with sync. It
// computes nothing.
//
// A parameter is synced to a new subscriber only once a value of it has arrived, so the
// second allpass never takes the construction values for the first one's.
#include "AllpassEQ.h"
#include "ProcessingBlock.h"

class cAllPassEqIntermediate : public cBlockIntermediate {
public:
  // second: null for a mono zone.
  cAllPassEqIntermediate(const char* name, const char* first, const char* second);

  const cAllpassEQ::sStatus& GetValues() const { return mValues; }
  bool IsFilled(VX_NET_DATA_SCALE method) const;

  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  cAllpassEQ::sStatus mValues;
  bool mFilled[cAllpassEQ::NUMBER_OF_PARAMETERS] = {false, false, false, false, false};
};
