#pragma once
// Meter repeater: takes the bulk meter blocks of "Metering Sources", applies ballistics
// (attack, decay, peak hold) per meter and sends each meter on a parameter of its own to
// whoever linked to it. Also computes post-fader input meters, the unit's loudest meter
// and the loudest analyser band. Shared by the unit and the PC application.
//
// Meter parameters carry [SWORD level, SWORD peak]; single ones [SWORD value, UBYTE 0].
//   4096 / 4097 / 4098 input block 1 / 2 / mix block     4102 monitor block   4103 echo-canceller block
//   4104, 4168, 4232, 4296, 4360 + i  input block 1 values 1..5
//   4424, 4488 + i  input block 2 values 1, 2        4552, 4616 + i  values 3, 4 (single)
//   4680 + i  post-fader input meter
//   4744, 4808, 4872, 4936, 5000, 5064, 5128, 5256 + k  mix values 1..8 (value 8 also on 5192 + k)
//   5320, 5384 + k  mix values 9, 10 (single)
//   5448..5455 utility   5456..5486, 5487..5517 analyser bands of the two channels
//   5580 analyser summary (31 SWORDs, UBYTE loudest band)   5581 loudest band (UBYTE)
//   5584 silence   5585 UBYTE 0   5586 loudest meter
//   5587 attack, 5588 decay (gain codes)   5589 hold (UWORD, updates)   5590 peak reset
//   5591 + i  fader gain of input i (gain code, from "Mixer")   5655..5702 echo-canceller meters
#include "Conversions.h"
#include "ParameterObject.h"
#include "VIDurTypes.h"

class cStatusCodec;

struct sMeteringData {
  GAIN mLevel;
  GAIN mPeak;
  UWORD mHoldCounter;
};

class cMeteringRepeaterBase : public cParameterObject {
public:
  static const int MAX_CHANNELS = 64;
  static const int INPUT_1_VALUES = 5;
  static const int INPUT_2_RAMPED = 2;
  static const int MIX_RAMPED = 8;
  static const int UTILITY_METERS = 8;
  static const int ANALYSER_BANDS = 31;
  static const int AEC_METERS = 48;

  enum eParameter : VX_NET_DATA_SCALE {
    INPUT_BLOCK_1 = 4096,
    INPUT_BLOCK_2 = 4097,
    MIX_BLOCK = 4098,
    MONITOR_BLOCK = 4102,
    AEC_BLOCK = 4103,
    INPUT_1_BASE = 4104,  // value v of input i: 4104 + 64 v + i
    INPUT_2_BASE = 4424,  // values 1, 2 ramped; 3, 4 single
    POST_FADER = 4680,
    MIX_BASE = 4744,  // value v of mix k: 4744 + 64 v + k (value 8 at 5256)
    MIX_VALUE_8_ALSO = 5192,
    MIX_VALUE_8 = 5256,
    MIX_SINGLE_BASE = 5320,
    UTILITY = 5448,
    ANALYSER_1 = 5456,
    ANALYSER_2 = 5487,
    ANALYSER_SUMMARY = 5580,
    LOUDEST_BAND = 5581,
    SILENCE = 5584,
    SILENCE_BYTE = 5585,
    LOUDEST = 5586,
    ATTACK = 5587,
    DECAY = 5588,
    HOLD = 5589,
    PEAK_RESET = 5590,
    FADER_GAIN = 5591,
    AEC_METER = 5655,
    LAST_PARAMETER = 5702,
    NUMBER_OF_PARAMETERS = 1607,
  };

  static const GAIN DEFAULT_ATTACK = 10240;  // +40 dB per update
  static const GAIN DEFAULT_DECAY = -384;    // -1.5 dB per update
  static const UWORD DEFAULT_HOLD = 25;      // updates
  static const UBYTE STATUS_VERSION = 1;
  static const VX_NET_DATA_SCALE STATUS_LENGTH = 7;
  static const VX_NET_DATA_SCALE SUMMARY_LENGTH = 63;
  // Above this many queued messages the block handlers skip their meters.
  static const ULONG LOAD_SHEDDING_THRESHOLD = 2000;

  // heapBallistics: the ballistics are kept here (else a derived class gives them storage).
  // prefix: put before "Mixer" for the fader-gain links.
  cMeteringRepeaterBase(const char* name, bool heapBallistics, const char* prefix, UBYTE inputs, UBYTE mixes);

  virtual void RepeatMeteringInputMetering1(cVIDurMessage& message);
  virtual void RepeatMeteringInputMetering2(cVIDurMessage& message);
  virtual void RepeatMeteringMixMetering(cVIDurMessage& message);
  virtual void ChannelSelectSwitchPressed(cVIDurMessage& message);

  // Fader-gain links from prefix + "Mixer".
  void CreateAssignments(const char* prefix);
  // Links from the five blocks of source (remove != 0: removes them).
  void CreateAssignments(const char* source, UBYTE remove, bool datagram);

  void RampMeter(sMeteringData& meter, GAIN value) const;
  void MeterDisplayPeakReset();

  GAIN GetAttack() const;
  GAIN GetDecay() const;
  UWORD GetHold() const;
  UBYTE GetNumberOfInputs() const { return mInputs; }
  UBYTE GetNumberOfMixes() const { return mMixes; }
  // The meter behind a ramped meter parameter (null for others).
  const sMeteringData* GetMeter(VX_NET_DATA_SCALE parameter) const;
  GAIN GetFaderGain(UBYTE input) const { return input < MAX_CHANNELS ? mFaderGain[input] : GAIN_OFF; }

protected:
  bool HandleMethod(cVIDurMessage& message) override;
  UBYTE StatusMethods() const override { return STATUS_SET | STATUS_GET | STATUS_DEFAULTS; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  void LoadStatusDefaults() override { LoadDefaults(); }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

  void SetAttack(GAIN value);
  void SetDecay(GAIN value);
  void SetHold(UWORD value);
  // Defaults without informing.
  void SetDefaultBallistics();
  // Where the three ballistics values live (two bytes each, any alignment).
  void SetBallisticsStorage(UBYTE* attack, UBYTE* decay, UBYTE* hold);

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  sMeteringData* MeterFor(VX_NET_DATA_SCALE parameter);
  bool Shedding() const;
  // A ramped meter goes out as [SWORD level, SWORD peak], a single one as [SWORD value, 0].
  void InformMeter(VX_NET_DATA_SCALE parameter, const sMeteringData& meter);
  void InformSingle(VX_NET_DATA_SCALE parameter, GAIN value);
  void InformBallistics();
  void RepeatMonitorMetering(cVIDurMessage& message);
  void RepeatAECMetering(cVIDurMessage& message);
  void LoadDefaults();

  UBYTE mInputs;
  UBYTE mMixes;
  sMeteringData mInput1[INPUT_1_VALUES][MAX_CHANNELS];
  sMeteringData mPostFader[MAX_CHANNELS];
  sMeteringData mInput2[INPUT_2_RAMPED][MAX_CHANNELS];
  sMeteringData mMix[MIX_RAMPED][MAX_CHANNELS];
  sMeteringData mUtility[UTILITY_METERS];
  sMeteringData mAnalyser[2][ANALYSER_BANDS];
  sMeteringData mLoudest;
  sMeteringData mAEC[AEC_METERS];
  GAIN mFaderGain[MAX_CHANNELS];
  GAIN mLoudestAccumulator;
  UBYTE mHeapBallistics[6];
  UBYTE* mAttack;
  UBYTE* mDecay;
  UBYTE* mHold;
  bool mBallisticsOnHeap;
};
