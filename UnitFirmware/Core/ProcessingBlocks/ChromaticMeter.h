#pragma once
// "Chromatic Meter": the unit's loudest meter as one colour for the front-panel RGB LED.
// The level picks one of five steps (the first whose threshold is at or below it), each
// with its own colour, dimmed by the step's intensity mode.
//
// Methods:
//   256 level (SWORD, 1/256 dB): answered by one colour on 4111, changed or not
//   4096 + s threshold of step s (gain code)   4101 + s colour of step s (3 bytes)
//   4106 + s intensity mode of step s (UBYTE: 0 constant, 1 over the step's range,
//   2 over the whole meter range)               4111 colour out (3 bytes, informed only)
//   10 status (version 1, 31 bytes: per step the raw threshold, colour and mode byte)
//   11 status to the requester   12 the defaults
// Stored: 26293, five 12-byte step records in host order (threshold, colour, 3 unused,
// 32-bit mode), 26295.
#include "ParameterObject.h"

class cNonVolatileStorageManager;
class cStatusCodec;

class cChromaticMeter : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "Chromatic Meter"
  static constexpr int NUMBER_OF_STEPS = 5;
  static constexpr int LOOKUP_ENTRIES = 68;  // entry i: the level -i dB
  enum eMethod : VX_NET_DATA_SCALE {
    M_METER_LEVEL = 256,
    METHOD_THRESHOLD = 4096,
    METHOD_COLOUR = 4101,
    METHOD_MODE = 4106,
    COLOUR = 4111,
  };
  enum eIntensityMode : ULONG { MODE_CONSTANT = 0, MODE_STEP_RANGE = 1, MODE_METER_RANGE = 2 };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 16;
  static constexpr UWORD START_SENTINEL = 26293;
  static constexpr UWORD END_SENTINEL = 26295;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 31;
  static constexpr SWORD RED_LEVEL = -767;        // above -3 dB: pure red
  static constexpr SWORD METER_RANGE = 17408;     // 68 dB

  struct sStep {
    SWORD mThreshold;
    UBYTE mColour[3];
    ULONG mMode;
  };

  cChromaticMeter(const char* name, cNonVolatileStorageManager& storage);

  sStep GetStep(int step) const;
  // The first step whose threshold is at or below level; NUMBER_OF_STEPS below them all.
  int MeterValueToStep(SWORD level) const;
  // The levels of step's range for mode 1, merged over a run of equal colours.
  void GetMaxMinLevelRange(int step, SLONG& top, SLONG& bottom) const;
  // The factor of step at level, within 0 to 1.
  float GetColourIntensityFactor(int step, SWORD level) const;
  float GetLookupEntry(int index) const { return mLookup[index]; }
  // The colour a meter level shows.
  void ColourForLevel(SWORD level, UBYTE colour[3]) const;

protected:
  bool HandleMethod(cVIDurMessage& message) override;
  UBYTE StatusMethods() const override { return STATUS_SET | STATUS_GET | STATUS_DEFAULTS; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  void LoadStatusDefaults() override { LoadDefaults(); }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  void SetStep(int step, const sStep& value);
  void LoadDefaults();
  void CreateIntensityLookup();
  void InformAllParameters();
  void MeterValue(const cVIDurMessage& message);

  UBYTE* mSteps;  // five 12-byte records
  float mLookup[LOOKUP_ENTRIES];
};
