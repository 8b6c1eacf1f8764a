#pragma once
// Meter displays: a driver owns a cMeterNet that takes meter values linked from a
// metering source, applies attack and decay ballistics and an optional peak hold, and
// hands level and peak (gains in 1/256 dB) to the driver's display.
#include "NetObject.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

class cMeterNet;

// Concrete drivers call DestroyAudioObject in their own destructor.
class cMeterDisplayDriverBase : public cAudioDriver {
 public:
  // With a name, creates and owns the meter object.
  cMeterDisplayDriverBase(const char* name, SWORD attackStep, SWORD decayStep, bool peakHold, UBYTE holdTime);
  ~cMeterDisplayDriverBase() override;

  virtual void UpdateMeterDisplay(SWORD level, SWORD peak) = 0;
  virtual void SetDisplayStateToggle(bool state);
  virtual void AttackStepSet(SWORD step);
  virtual void DecayStepSet(SWORD step);

  SWORD GetAttackStep() const { return mAttackStep; }
  SWORD GetDecayStep() const { return mDecayStep; }
  cMeterNet* GetMeterObject() const;
  // Creates the owned meter object with the driver's steps under the registry lock; one
  // the driver already has leaves the registry and is deleted first.
  cMeterNet* CreateMeterObject(const char* name, bool peakHold, UBYTE holdTime);

 protected:
  SWORD mAttackStep;
  SWORD mDecayStep;
};

class cMeterNet : public cNetObject {
 public:
  static constexpr VX_NET_DATA_SCALE METER_VALUE = PARAMETER_BASE;               // SWORD, UBYTE immediate
  static constexpr VX_NET_DATA_SCALE METER_LEVEL_AND_PEAK = PARAMETER_BASE + 1;  // SWORD, SWORD
  static constexpr VX_NET_DATA_SCALE METER_ATTACK_STEP = PARAMETER_BASE + 2;     // gain word
  static constexpr VX_NET_DATA_SCALE METER_DECAY_STEP = PARAMETER_BASE + 3;      // gain word
  static constexpr VX_NET_DATA_SCALE METER_PEAK_HOLD_TIME = PARAMETER_BASE + 4;  // UBYTE, in updates
  static constexpr VX_NET_DATA_SCALE METER_PEAK_HOLD = PARAMETER_BASE + 5;       // UBYTE bool
  static constexpr VX_NET_DATA_SCALE METER_DISPLAY_TOGGLE = PARAMETER_BASE + 6;  // UBYTE bool
  // A step of this size (or its negative for decay) follows the value at once.
  static constexpr SWORD IMMEDIATE_STEP = 0x7FFF;

  cMeterNet(const char* name, cMeterDisplayDriverBase* driver, SWORD attackStep, SWORD decayStep, bool peakHold,
            UBYTE holdTime);

  void EntrypointMessage(cVIDurMessage& message) override;

  void SetAttackStep(SWORD step) { mAttackStep = step; }
  void SetDecayStep(SWORD step) { mDecayStep = step; }
  // The next value is taken without ballistics.
  void TakeNextValueDirectly() { mFirstValue = true; }
  SWORD GetLevel() const { return mLevel; }
  SWORD GetPeak() const { return mPeak; }

 private:
  void CalculateNewMeterValues(SWORD value);

  cMeterDisplayDriverBase* mDriver;
  SWORD mAttackStep;
  SWORD mDecayStep;
  SWORD mLevel;
  SWORD mPeak;
  bool mPeakHold;
  UBYTE mPeakHoldTime;
  UBYTE mHoldCountdown;
  bool mFirstValue;
};
