#pragma once
// The limiter clients edit: "Limiter, ZoneChannel %02d - Intermediate" or "Limiter, XOver
// %02d Way %02d - Intermediate", a plain copy of the limiter's four parameters, linked
// both ways to the first limiter and one way to the second of a stereo pair.
//
// A parameter is synced to a new subscriber only once a value of it has arrived, so the
// second limiter never takes the construction values for the first one's.
#include "Limiter.h"
#include "ProcessingBlock.h"

class cLimiterIntermediate : public cBlockIntermediate {
public:
  static constexpr UWORD INITIAL_THRESHOLD = 32768;

  // second: null for a mono zone.
  cLimiterIntermediate(const char* name, const char* first, const char* second);

  UWORD GetThreshold() const { return mThreshold; }
  UWORD GetAttack() const { return mAttack; }
  UWORD GetRelease() const { return mRelease; }
  bool GetBypass() const { return mBypass; }
  // Whether a value of the parameter has arrived.
  bool IsFilled(VX_NET_DATA_SCALE method) const;

  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  UWORD mThreshold = INITIAL_THRESHOLD;
  UWORD mAttack = cLimiter::DEFAULT_ATTACK;
  UWORD mRelease = cLimiter::DEFAULT_RELEASE;
  bool mBypass = false;
  bool mFilled[cLimiter::NUMBER_OF_PARAMETERS] = {false, false, false, false};
};
